// Unit normals that many records share: a mesh's neighbouring faces meet at the same vertices,
// so each vertex normal is kept once and every record that uses it holds a 32-bit reference.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

// A reference is the vector's place in the table, with kNegated set when the record's vector is
// the stored one negated (a normal and its opposite share one entry). Negation is exact, so a
// record reads back the bits it was given. The records of the table point their operations
// field at the table's operations (see OperationsOf), which is how a record finds its table.
class NormalTable {
 public:
  static constexpr std::uint32_t kNegated = 0x80000000u;
  static constexpr std::uint32_t kMaxEntries = kNegated;

  explicit NormalTable(const ObjectOperations& operations) { head_.operations = operations; }
  NormalTable(const NormalTable&) = delete;
  NormalTable& operator=(const NormalTable&) = delete;

  // The operations its records point to; their address never changes.
  const ObjectOperations& operations() const { return head_.operations; }
  // The reference of v (or of -v), adding v when neither is in the table yet. Throws
  // std::bad_alloc when memory runs out or the table is full.
  std::uint32_t Add(const Vector& v);
  // The vector a reference names; the reference must be one this table gave.
  Vector At(std::uint32_t reference) const { return Resolve(head_.vectors, reference); }
  // The vector a record reads through its operations, which point into a table.
  static Vector At(const ObjectOperations& operations, std::uint32_t reference) {
    return Resolve(HeadOf(operations).vectors, reference);
  }
  // Whether a reference names an entry of the table.
  bool Holds(std::uint32_t reference) const { return (reference & ~kNegated) < entries_.size(); }

  // Frees the lookup and trims the entries to their number, once the load is over. Add still
  // works after it (the lookup is made again).
  void Finish();
  // Replaces the entries with these, as stored (a scene received whole): no lookup is made.
  void Assign(std::vector<Vector> entries);
  const std::vector<Vector>& entries() const { return entries_; }

 private:
  // What a record reaches through its operations field: standard layout, the operations first,
  // so that a pointer to them is a pointer to the head.
  struct Head {
    ObjectOperations operations;
    const Vector* vectors = nullptr;
  };
  static_assert(std::is_standard_layout_v<Head>);
  static const Head& HeadOf(const ObjectOperations& operations) {
    return *reinterpret_cast<const Head*>(&operations);
  }
  static Vector Resolve(const Vector* vectors, std::uint32_t reference) {
    const Vector v = vectors[reference & ~kNegated];
    return (reference & kNegated) != 0 ? -v : v;
  }
  void Rehash(std::size_t slot_count);
  std::size_t SlotOf(const Vector& v) const;

  Head head_;
  std::vector<Vector> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing: an entry's place + 1, or 0 for none
};

}  // namespace veltra
