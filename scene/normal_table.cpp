/*
 * Add keeps one entry for a vector and its negation and returns a 32-bit reference: the entry's
 * place, with the top bit for the sign. It brings the vector to its stored sign, hashes the bits
 * and probes slots_ one by one until it meets an equal entry or a free slot. Finish and Assign
 * drop the slots, and the next Add rebuilds them from the entries.
 */
#include "scene/normal_table.h"

#include <bit>
#include <cmath>
#include <new>
#include <utility>

namespace veltra {
namespace {

constexpr std::size_t kFirstSlotCount = 1024;

std::uint64_t BitsOf(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// Bits, not values, are compared: 0.0 and -0.0 differ, while a NaN matches one with the same bits.
bool SameBits(const Vector& a, const Vector& b) {
  return BitsOf(a.x) == BitsOf(b.x) && BitsOf(a.y) == BitsOf(b.y) && BitsOf(a.z) == BitsOf(b.z);
}

// Whether v is stored negated: when its first non-zero component is negative (a NaN counts by
// its sign bit), so that v and -v are stored the same way.
bool StoredNegated(const Vector& v) {
  if (v.x != 0.0) return std::signbit(v.x);
  if (v.y != 0.0) return std::signbit(v.y);
  return std::signbit(v.z);
}

}  // namespace

std::size_t NormalTable::SlotOf(const Vector& v) const {
  std::uint64_t h = BitsOf(v.x) * 0x9E3779B97F4A7C15u;
  h = (h ^ (h >> 29) ^ BitsOf(v.y)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 31) ^ BitsOf(v.z)) * 0x94D049BB133111EBu;
  // The mask picks a valid slot because the slot count is a power of two, 1024 doubled.
  return static_cast<std::size_t>(h ^ (h >> 32)) & (slots_.size() - 1);
}

void NormalTable::Rehash(std::size_t slot_count) {
  slots_.assign(slot_count, 0);
  for (std::size_t place = 0; place < entries_.size(); ++place) {
    std::size_t slot = SlotOf(entries_[place]);
    while (slots_[slot] != 0) slot = (slot + 1) & (slot_count - 1);
    slots_[slot] = static_cast<std::uint32_t>(place + 1);
  }
}

std::uint32_t NormalTable::Add(const Vector& v) {
  const bool negated = StoredNegated(v);
  const Vector stored = negated ? -v : v;
  const std::uint32_t sign = negated ? kNegated : 0u;
  // At most half the slots in use, so that probes stay short.
  const std::size_t needed = 2 * (entries_.size() + 1);
  if (needed > slots_.size()) {
    // After Finish the count starts over: 3000 entries need 6002 slots, so 1024 doubles up to
    // 8192.
    std::size_t count = slots_.empty() ? kFirstSlotCount : 2 * slots_.size();
    while (count < needed) count *= 2;
    Rehash(count);
  }
  std::size_t slot = SlotOf(stored);
  for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
    const std::uint32_t place = slots_[slot] - 1;
    if (SameBits(entries_[place], stored)) return place | sign;
  }
  // Keeps each place below the sign bit.
  if (entries_.size() + 1 >= kMaxEntries) throw std::bad_alloc();
  entries_.push_back(stored);
  const auto place = static_cast<std::uint32_t>(entries_.size() - 1);
  slots_[slot] = place + 1;
  return place | sign;
}

void NormalTable::Finish() {
  slots_ = {};
  entries_.shrink_to_fit();
}

void NormalTable::Assign(std::vector<Vector> entries) {
  slots_ = {};
  entries_ = std::move(entries);
}

}  // namespace veltra
