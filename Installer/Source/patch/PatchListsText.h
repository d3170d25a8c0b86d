// The list readers of PatchLists.h over a list's text that the caller holds, for callers
// that do not read the lists from the open archives. Same rules, same results, except
// that no list is missing.
#pragma once

#include "patch/PatchLists.h"

void TakePatchList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files);
// listName is the list's name for messages.
void TakeExpansionList(Result& result, const char* text, u32 size, const char* listName, PatchFileMap& files);
void TakeRevertList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files);
void TakeHardDiskFilesList(Result& result, const char* text, u32 size, bool withLocale, PatchFileMap& files,
                           ListedFileMap& hardDiskFiles, NameSet& uninstallNames);
void TakeTestRealmList(Result& result, const char* text, u32 size, bool withLocale, ListedFileMap& testRealmFiles);
void TakeOptionalList(Result& result, const char* text, u32 size, PatchFileMap& files);
void TakeDeleteList(Result& result, const char* text, u32 size, NameSet& names);
