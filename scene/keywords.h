#pragma once

#include <string_view>

namespace veltra {

struct KeywordRow {
  std::string_view text;
  int code;
};

// The keyword table in its fixed row order (82 rows).
extern const KeywordRow kKeywordTable[82];
// The lookup searches only the first rows: "move", "rotate" and "scale" are never found.
inline constexpr int kSearchedKeywordRows = 79;

// Code of the first searched row whose text equals word exactly, or 0.
int FindKeywordCode(std::string_view word);

}  // namespace veltra
