// Unit normals that many records share: a mesh's neighbouring faces meet at the same vertices,
// so each vertex normal is kept once and every record that uses it holds a 32-bit reference.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"
#include "scene/object.h"

namespace veltra {

// A reference is the vector's place in the table, with kNegated set when the record's vector is
// the stored one negated (a normal and its opposite share one entry). Negation is exact, so a
// record reads back the bits it was given. The table's operations name it as their kind data,
// and so do the copies its records point to (OperationsWithSurface): that is how a record finds
// its table.
class NormalTable {
 public:
  static constexpr std::uint32_t kNegated = 0x80000000u;
  static constexpr std::uint32_t kMaxEntries = kNegated;

  explicit NormalTable(const ObjectOperations& operations) : operations_(operations) {
    operations_.kind_data = this;
  }
  NormalTable(const NormalTable&) = delete;
  NormalTable& operator=(const NormalTable&) = delete;

  // The operations of its records, before their surface is given.
  const ObjectOperations& operations() const { return operations_; }
  // The reference of v (or of -v), adding v when neither is in the table yet. Throws
  // std::bad_alloc when memory runs out or the table is full.
  std::uint32_t Add(const Vector& v);
  // The vector a reference names; the reference must be one this table gave.
  Vector At(std::uint32_t reference) const {
    const Vector v = entries_[reference & ~kNegated];
    return (reference & kNegated) != 0 ? -v : v;
  }
  // The vector a record reads through its operations, whose kind data is a table.
  static Vector At(const ObjectOperations& operations, std::uint32_t reference) {
    return static_cast<const NormalTable*>(operations.kind_data)->At(reference);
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
  void Rehash(std::size_t slot_count);
  std::size_t SlotOf(const Vector& v) const;

  ObjectOperations operations_;
  std::vector<Vector> entries_;
  std::vector<std::uint32_t> slots_;  // open addressing: an entry's place + 1, or 0 for none
};

}  // namespace veltra
