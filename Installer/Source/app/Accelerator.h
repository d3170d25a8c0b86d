// Button titles may carry an accelerator marker '&' before the letter that presses the
// button ("E&xit", "Cancel(&C)"). The windows show the title without it; the terminal
// also takes the marked letter as the button's key. The message log keeps the marker.
#pragma once

#include <string>

// Without a '&' the title is returned as it is. When the first '&' is preceded by '(' and
// followed by one character and then ')', that group of four is removed (Cancel(&C)
// becomes Cancel); otherwise only that '&' is removed (&OK becomes OK).
std::string StripAccelerator(const std::string& title);

// The character (UTF-8) after the first '&', or "" when there is none or it is not a
// letter or digit: "&&" is an escaped '&', not a key.
std::string AcceleratorKey(const std::string& title);
