// The front end a run gets: the terminal one only when both standard input and standard
// output are a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "Support/PseudoTerminal.h"
#include "app/FrontEndFactory.h"
#include "app/HeadlessFrontEnd.h"
#include "app/TerminalFrontEnd.h"

namespace {

enum class Made { kTerminal, kHeadless, kOther };

Made Kind(const FrontEnd* frontEnd) {
  if (dynamic_cast<const TerminalFrontEnd*>(frontEnd) != nullptr) return Made::kTerminal;
  if (dynamic_cast<const HeadlessFrontEnd*>(frontEnd) != nullptr) return Made::kHeadless;
  return Made::kOther;
}

// Puts the descriptors in place of standard input and output while the factory runs, and
// the real ones back before anything is reported.
Made MadeWith(int input, int output) {
  const int savedInput = dup(STDIN_FILENO);
  const int savedOutput = dup(STDOUT_FILENO);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  Made made = Made::kOther;
  {
    const std::unique_ptr<FrontEnd> frontEnd = MakeFrontEnd(nullptr);
    made = Kind(frontEnd.get());
  }
  dup2(savedInput, STDIN_FILENO);
  dup2(savedOutput, STDOUT_FILENO);
  close(savedInput);
  close(savedOutput);
  return made;
}

TEST(FrontEndFactoryTest, TheTerminalFrontEndOnlyWhenInputAndOutputAreATerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Valid());
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int tty = terminal.Slave();
  struct Case {
    const char* name;
    int input;
    int output;
    Made made;
  };
  const Case cases[] = {
      {"both a terminal", tty, tty, Made::kTerminal},
      {"input from a pipe", pipeFds[0], tty, Made::kHeadless},
      {"output to a pipe", tty, pipeFds[1], Made::kHeadless},
      {"neither", pipeFds[0], pipeFds[1], Made::kHeadless},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WantsTerminalFrontEnd(c.input, c.output), c.made == Made::kTerminal) << c.name;
    EXPECT_EQ(MadeWith(c.input, c.output), c.made) << c.name;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
