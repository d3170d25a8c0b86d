// Which front end a run gets: the terminal one when a person can answer on a terminal
// (standard input and output both are one), the headless one otherwise.
#pragma once

#include <memory>

#include "app/FrontEnd.h"
#include "app/TerminalFrontEnd.h"

// Main thread. stop is what the progress window's stop key does: the engine's cancel.
std::unique_ptr<FrontEnd> MakeFrontEnd(StopHandler stop);

// The choice itself, for the descriptors given.
bool WantsTerminalFrontEnd(int input, int output);
