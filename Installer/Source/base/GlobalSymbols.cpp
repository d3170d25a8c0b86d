/*
 * Defines the shared symbol tables, constructed top to bottom and destroyed in reverse.
 */
#include "base/GlobalSymbols.h"

GlobalSymbolTable gScriptSymbols;
MessageSymbolTable gLocalizedStrings;
PageSymbolTable gPageStrings;
