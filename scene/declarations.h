// Named colours: "declare" gives a colour a name that later colour values can refer to.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Names looked up in a hash table, which holds each name's latest declaration: a name
// declared again resolves to its latest value from then on, as a search from the newest
// declaration would find.
class DeclarationList {
 public:
  void Add(std::string name, const Color& color) {
    ++count_;
    auto [entry, added] = latest_.try_emplace(name);
    entry->second = ColorDeclaration{std::move(name), color};
  }
  const ColorDeclaration* Find(std::string_view name) const {
    const auto entry = latest_.find(name);
    return entry != latest_.end() ? &entry->second : nullptr;
  }
  // Forgets every declaration and returns how many there were, each redeclaration counted.
  int Clear() {
    const int count = count_;
    latest_.clear();
    count_ = 0;
    return count;
  }
  bool empty() const { return latest_.empty(); }
  // Every declared name, in no particular order.
  std::vector<std::string_view> Names() const {
    std::vector<std::string_view> names;
    names.reserve(latest_.size());
    for (const auto& entry : latest_) names.push_back(entry.first);
    return names;
  }

 private:
  // Lets a string_view find a std::string key without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };

  std::unordered_map<std::string, ColorDeclaration, NameHash, std::equal_to<>> latest_;
  int count_ = 0;
};

// Reads a "declare" directive after its keyword: a string name, "color" and three decimals.
void ParseDeclaration(ParseContext& context);

}  // namespace veltra
