#include "scene/normal_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace veltra {
namespace {

bool SameBits(const Vector& a, const Vector& b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

constexpr ObjectOperations kNoOperations = {nullptr, nullptr, nullptr};

// Vectors told apart only by their bits: each must come back as given, and share an entry
// only with itself and its negation.
TEST(NormalTable, ReferencesGiveBackTheBitsAndShareOnlyEqualOrOppositeVectors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    Vector v;
    int entry;  // the entry it must share, in order of first appearance
    bool negated;
  };
  // Negation flips the zeros' signs too, so that down shares its entry with (-0, -0, 1), not
  // with up.
  const Case cases[] = {
      {"up", {0, 0, 1}, 0, false},
      {"down", {0, 0, -1}, 1, true},
      {"up again", {0, 0, 1}, 0, false},
      {"down negated, zeros too", {-0.0, -0.0, 1}, 1, false},
      {"up with a negative zero", {0, -0.0, 1}, 2, false},
      {"its negation", {-0.0, 0.0, -1}, 2, true},
      {"one bit off up", {0, 0, std::nextafter(1.0, 2.0)}, 3, false},
      {"tilted, first component negative: stored negated", {-0.6, 0, 0.8}, 4, true},
      {"its negation", {0.6, -0.0, -0.8}, 4, false},
      {"the zero vector", {0, 0, 0}, 5, false},
      {"the zero vector negated", {-0.0, -0.0, -0.0}, 5, true},
      {"a subnormal", {tiny, 0, 0}, 6, false},
      {"a NaN", {nan, 0, 0}, 7, false},
      {"the NaN negated", {-nan, -0.0, -0.0}, 7, true},
  };
  NormalTable table(kNoOperations);
  std::vector<std::uint32_t> references;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t reference = table.Add(c.v);
    references.push_back(reference);
    EXPECT_EQ(reference & ~NormalTable::kNegated, static_cast<std::uint32_t>(c.entry));
    EXPECT_EQ((reference & NormalTable::kNegated) != 0, c.negated);
    EXPECT_TRUE(SameBits(table.At(reference), c.v));
    EXPECT_TRUE(table.Holds(reference));
  }
  EXPECT_EQ(table.entries().size(), 8u);
  EXPECT_FALSE(table.Holds(8));
  EXPECT_FALSE(table.Holds(8 | NormalTable::kNegated));
  // Every reference still gives its bits once the table has its final size, and the same
  // vectors find the same entries after it.
  table.Finish();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_TRUE(SameBits(table.At(references[k]), cases[k].v)) << cases[k].name;
    EXPECT_EQ(table.Add(cases[k].v), references[k]) << cases[k].name;
  }
  EXPECT_EQ(table.entries().size(), 8u);
}

// Many vectors, each given several times in both signs, over several growths of the lookup and
// a Finish half way: one entry per vector up to sign, the bits always the ones given, through
// the table and through the operations its records point to.
TEST(NormalTable, ManyVectorsKeepOneEntryEachAcrossGrowthAndFinish) {
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> component(-1.0, 1.0);
  std::vector<Vector> vectors(20000);
  for (Vector& v : vectors) v = {component(random), component(random), component(random)};
  const ObjectOperations operations = {nullptr, nullptr, nullptr};
  NormalTable table(operations);
  std::vector<std::uint32_t> first(vectors.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < vectors.size(); ++k) {
      const Vector v = (k + round) % 2 == 0 ? vectors[k] : -vectors[k];
      const std::uint32_t reference = table.Add(v);
      if (round == 0) first[k] = reference;
      ASSERT_EQ(reference & ~NormalTable::kNegated, first[k] & ~NormalTable::kNegated) << k;
      ASSERT_TRUE(SameBits(table.At(reference), v)) << k;
      ASSERT_TRUE(SameBits(NormalTable::At(table.operations(), reference), v)) << k;
    }
    if (round == 1) table.Finish();
  }
  EXPECT_EQ(table.entries().size(), vectors.size());
}

TEST(NormalTable, AssignedEntriesAreReadAsStored) {
  NormalTable table(kNoOperations);
  table.Add({1, 0, 0});
  table.Assign({{0, 0, 1}, {0, 1, 0}});
  EXPECT_TRUE(SameBits(table.At(1), {0, 1, 0}));
  EXPECT_TRUE(SameBits(table.At(0 | NormalTable::kNegated), {-0.0, -0.0, -1}));
  EXPECT_FALSE(table.Holds(2));
  EXPECT_EQ(table.Add({0, 1, 0}), 1u);  // found: the lookup is made from the entries
  EXPECT_EQ(table.Add({-1, 0, 0}), 2u | NormalTable::kNegated);
}

}  // namespace
}  // namespace veltra
