/*
 * Picks the run's front end from standard input and output; the stop handler goes to the terminal
 * one, while the headless one is made without it.
 */
#include "app/FrontEndFactory.h"

#include <unistd.h>

#include "app/HeadlessFrontEnd.h"

bool WantsTerminalFrontEnd(int input, int output) { return isatty(input) != 0 && isatty(output) != 0; }

std::unique_ptr<FrontEnd> MakeFrontEnd(StopHandler stop) {
  if (!WantsTerminalFrontEnd(STDIN_FILENO, STDOUT_FILENO)) return std::make_unique<HeadlessFrontEnd>();
  TerminalFrontEndOptions options;
  options.input = STDIN_FILENO;
  options.output = STDOUT_FILENO;
  options.stop = stop;
  return std::make_unique<TerminalFrontEnd>(options);
}
