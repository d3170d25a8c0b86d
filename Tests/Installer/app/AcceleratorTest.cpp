// Accelerator markers in button titles: what the windows show and which key presses the
// button.
#include <gtest/gtest.h>

#include <string>

#include "app/Accelerator.h"

namespace {

TEST(AcceleratorTest, StripAcceleratorRemovesTheMarkerOrItsGroup) {
  struct Case {
    const char* title;
    const char* shown;
  };
  const Case cases[] = {
      {"E&xit", "Exit"},
      {"&OK", "OK"},
      {"Cancel(&C)", "Cancel"},
      {"Save (&S)", "Save "},            // the group goes, the blank before it stays
      {"OK", "OK"},                      // no marker: unchanged
      {"", ""},
      {"Save&", "Save"},                 // a marker with nothing after it
      {"A&&B", "A&B"},                   // only the first marker goes
      {"R&D(&R)", "RD(&R)"},             // the first marker is not in a group
      {"(&)", "()"},                     // no character between the marker and ')'
      {"x(&ab)", "x(ab)"},               // two characters: no group
      {"&(&C)", "(&C)"},                 // the first '&' is not preceded by '('
      {"Abbrechen(&\xC3\x84)", "Abbrechen"},  // the one character may take several bytes
      {"(&C", "(C"},                     // no closing parenthesis
  };
  for (const Case& c : cases) EXPECT_EQ(StripAccelerator(c.title), c.shown) << c.title;
}

TEST(AcceleratorTest, AcceleratorKeyIsTheMarkedLetterOrDigit) {
  struct Case {
    const char* title;
    const char* key;
  };
  const Case cases[] = {
      {"E&xit", "x"},        {"Cancel(&C)", "C"}, {"&1st", "1"},  {"OK", ""},
      {"A&&B", ""},          {"Save&", ""},       {"A& B", ""},   {"&\xC3\x84ndern", "\xC3\x84"},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceleratorKey(c.title), c.key) << c.title;
}

}  // namespace
