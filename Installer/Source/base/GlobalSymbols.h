// The engine's process-wide symbol tables, built before the application starts and
// destroyed at exit. They are filled on the main thread during start-up and only read
// afterwards, so they take no locks. The product table lives with the shell's start-up
// state (app/StartupState.h).
#pragma once

#include "base/SymbolTable.h"

// The install script's symbols: start-up symbols as defaults, the script's own
// replacements in the current map only.
extern GlobalSymbolTable gScriptSymbols;
// The message texts that every FormatLocalized expands through.
extern MessageSymbolTable gLocalizedStrings;
// The optional page texts; loaded and kept.
extern PageSymbolTable gPageStrings;
