// Named colours: "declare" gives a colour a name that later colour values can refer to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"

namespace veltra {

struct ParseContext;

// Longest name a declaration may have.
inline constexpr std::size_t kMaxDeclarationName = 67;

struct ColorDeclaration {
  std::string name;
  Color color;
};

// Newest declaration first when searched, so a name declared again resolves to its latest value.
class DeclarationList {
 public:
  void Add(std::string name, const Color& color) { entries_.push_back({std::move(name), color}); }
  const ColorDeclaration* Find(std::string_view name) const {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
      if (entry->name == name) return &*entry;
    }
    return nullptr;
  }
  // Forgets every declaration and returns how many there were.
  int Clear() {
    const int count = static_cast<int>(entries_.size());
    entries_.clear();
    return count;
  }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<ColorDeclaration> entries_;  // oldest first
};

// Reads a "declare" directive after its keyword: a string name, "color" and three decimals.
void ParseDeclaration(ParseContext& context);

}  // namespace veltra
