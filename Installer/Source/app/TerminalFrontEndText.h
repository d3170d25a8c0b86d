// Laying out text for the terminal front end: widths in terminal columns, lines wrapped
// and cut to the width, the progress bar, and the agreement page turned into plain text.
// Every function takes text that PrintableText has already cleaned, except
// AgreementText, which cleans what it makes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "System/Types.h"

// The columns the text takes: most characters one, East Asian wide ones two, combining
// marks none.
u32 DisplayWidth(std::string_view text);

// The text cut to at most width columns, never inside a character.
std::string FitToWidth(std::string_view text, u32 width);

// The text broken into lines of at most width columns, at blanks where it can be and
// inside a word only when the word alone is wider. Each "\n" starts a new line; an empty
// text gives no line.
std::vector<std::string> WrapText(std::string_view text, u32 width);

// The line with its web and mail addresses underlined, as the windows mark links. Run it
// on a line already cut to the width: the marks take no column.
std::string UnderlineLinks(const std::string& line);

// "[#####-----]  50%" in exactly width columns (at least the brackets and the figure):
// the share filled rounds down, so the bar is full only at 1.
std::string ProgressBarLine(float fraction, u32 width);

// The agreement page as plain lines of text: an HTML page (by its extension) with its
// markup taken out, its entities decoded and its blocks on lines of their own; any other
// file as it is. Text that is not UTF-8 is read as code page 1252
// (Latin-1 with typographic characters), as older pages are.
std::string AgreementText(std::string_view content, bool isHtml);
