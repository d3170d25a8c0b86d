// The locales of the installed game: the region code of a single-locale install, read
// from the settings file inside one of its archives, and the list of installed locales.
//
// A locale code is four ASCII letters, two of language and two of country ("enUS"), kept
// with its terminator in kLocaleCodeSize chars; "base" stands for the locale-neutral data.
// A locale list holds up to kMaxLocales codes, one per kLocaleCodeSize slot, in the order
// of gLocaleTable, the unused slots zero.
#pragma once

#include "base/Result.h"

constexpr unsigned kLocaleCodeSize = 5;
constexpr unsigned kMaxLocales = 13;
constexpr unsigned kLocaleListSize = kMaxLocales * kLocaleCodeSize + 1;

constexpr const char* kBaseLocale = "base";

// Every code the patch support knows, in the order of every locale list it builds.
inline constexpr const char* gLocaleTable[kMaxLocales] = {
    kBaseLocale, "enUS", "koKR", "enGB", "frFR", "deDE", "esES", "zhCN", "zhTW", "enCN", "enTW", "ruRU", "esMX",
};

// Results are kept with the keep-the-worst rule. A locale that could not be read is left
// empty.

// The "Language" and "Country" of "DkH.ini" inside the archive at archivePath.
void ReadInstalledRegion(Result& result, const char* archivePath, char locale[kLocaleCodeSize]);
// The locale of an install without common archive, read again on every call.
void SetLanguage(Result& result, const char* installPath, char locale[kLocaleCodeSize]);
// Computed once, from the first call's install path; later calls get the same list and
// the same result.
void GetInstalledLocales(Result& result, const char* installPath, char list[kLocaleListSize]);
