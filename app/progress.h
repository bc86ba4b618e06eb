// The progress bar of a render on standard output: a scale line once before sampling, then a
// mark for every tenth of the image's rows.
#pragma once

#include "core/console.h"

namespace veltra {

// Six U+2592 MEDIUM SHADE characters, in UTF-8.
inline constexpr const char* kProgressMark = "\u2592\u2592\u2592\u2592\u2592\u2592";

// Prints the scale for an image of this height: 54 dashes when the height is a multiple of 10
// (10 marks fill it), else 60 (for the 11 marks of most other heights), and flushes standard
// output so that the scale and the lines before it show before the first row is done.
void PrintProgressHeader(Console& console, int height);
// Reports that row y has been finished and handed on: prints a mark and flushes standard
// output when y is a multiple of height / 10; below 10 rows, after every row. Not safe to
// call from two threads at once.
void PrintProgressMark(Console& console, int height, int y);
// Whether finishing row y prints a mark.
bool IsProgressRow(int height, int y);

}  // namespace veltra
