// The steps of the start-up sequence (app/Startup.h) after the internal archive has been
// found and checked. Each shows its own messages; those that can stop start-up answer
// false when it must stop.
#pragma once

#include <string>
#include <vector>

#include "app/Startup.h"
#include "base/Result.h"
#include "base/VRKArchive.h"
#include "patch/ChineseFonts.h"

// Headlines and the button of the messages shown before the message table is loaded.
constexpr const char* kUnableToStartUp = "Quorvane Updater was unable to start up.";
constexpr const char* kStartingWithProblems = "Quorvane Updater found problems while starting up.";
constexpr const char* kStartupButton = "&OK";

// ShowMessages with one button and the unattended answer 1.
void ShowStartupMessage(const std::vector<Result>& results, const char* message, const char* button);
// Once the message table is loaded: shows the results under "{UnableToStartUp}" when the
// step's outcome is above MESSAGE; false when it is above WARNING and start-up stops.
bool ReportStartupStep(const std::vector<Result>& shown, const Result& outcome);

// Localization.xml into the message table, from the "externallocalizationxml" file when
// given, else from the archive.
bool LoadLocalizationTable(VRKArchive& archive);
// ProductData.xml into the product table, the same way with "externalproductdataxml".
bool LoadProductTable(VRKArchive& archive);
// PageLocalization.xml into the page table, from the archive; it may be absent.
bool LoadPageTable(VRKArchive& archive);

// An expansion locale folder beside the bundle whose archive is missing holds a broken
// copy: it is removed, with a warning, and start-up goes on. In a non-destructive run it is
// only reported.
void RepairDamagedExpansionLocales();

// The script symbols of the internal archive, the product's locale and the original
// install path.
void SetStartupScriptSymbols(const std::string& internalArchivePath);

// The archive's "InstallCD\Unpack\" folder into the temporary data folder.
bool ExtractInstallerData();

// The install script, which also finds the installed game and sets the destination.
bool GenerateInstallScript(InstallScriptGenerator generate, VRKArchive& archive, PatchSignature signature);

// The "destination" option, when given, replaces what the script generation found.
void ApplyDestinationOption();
