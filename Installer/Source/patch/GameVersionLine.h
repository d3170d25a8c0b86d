// The line that names what a patch install did to the game, used as the title of its
// entry in the HTML install log.
#pragma once

#include <string>

// The product name followed by the from-version and the target version, each in a
// <span class="ver">. The result is markup placed into the page as it stands: every text
// in it that comes from the product table or the game is XML-escaped.
std::string GetProductVersionHTML();
