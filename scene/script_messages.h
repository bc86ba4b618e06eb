// The messages of script errors as shown on standard error: correctly spelled, naming what was
// found, and suggesting the keyword probably meant.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scene/scanner.h"

namespace veltra {

class DeclarationList;

// Edit distance between two words, a swap of neighbours counting as one edit.
int EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to word, when it is near enough to be a likely slip; empty otherwise.
std::string NearestWord(std::string_view word, std::span<const std::string_view> candidates);

// The script text of a keyword code ("resolution" for the code "display" shares).
std::string_view KeywordText(int code);

// The message for the error. block_line is the line, within its script, of the keyword of the
// block being read, for a missing "}".
std::string DescribeScriptError(const ScriptError& error, const DeclarationList& declarations,
                                int block_line);

}  // namespace veltra
