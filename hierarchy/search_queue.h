// The priority queue of the nearest-hit search: a binary min-heap on the distance at which the
// ray enters each queued box. Its comparisons decide which of two boxes entered at the same
// distance is examined first, and so which of two equally near objects a search reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/fatal.h"
#include "hierarchy/scene_index.h"

namespace veltra {

// Entries a queue starts with; index 0 is never used, so it holds one fewer.
inline constexpr std::size_t kQueueCapacity = 128;

// The heap lives in keys[1..fill] and nodes[1..fill], each entry's key and node at the same
// index. Keys and nodes are kept apart so that every read of a key or a node is of the width it
// was written with (a store-forwarding stall otherwise follows each pop). The storage is kept from
// one search to the next and doubles when full, so that a search allocates nothing once it has
// grown to what it needs.
// Entry is what a queued box leads to: its node, or (in the AVX2 search) the item of its copy.
template <class Entry>
struct BasicQueue {
  std::vector<double> keys;  // distance at which the ray enters the node's box (may be < 0)
  std::vector<Entry> nodes;
  std::size_t fill = 0;

  std::size_t capacity() const { return keys.size(); }
};
using PriorityQueue = BasicQueue<const IndexNode*>;
using WideQueue = BasicQueue<std::uint64_t>;

// Makes room for one more entry; throws FatalError (status 1) when memory runs out.
template <class Entry>
void GrowQueue(BasicQueue<Entry>& queue) {
  try {
    const std::size_t capacity = std::max(kQueueCapacity, 2 * queue.capacity());
    queue.keys.resize(capacity);
    queue.nodes.resize(capacity);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory();
  }
}

// The heap's sifts over storage of any kind: keys and entries side by side from index 1.
template <class Entry>
struct BasicHeapView {
  double* keys;
  Entry* nodes;

  void Swap(std::size_t a, std::size_t b) const {
    const double key = keys[a];
    keys[a] = keys[b];
    keys[b] = key;
    const Entry node = nodes[a];
    nodes[a] = nodes[b];
    nodes[b] = node;
  }

  // Places an entry at index fill (the new last one) and sifts it up past every parent whose
  // key is strictly greater.
  void Push(double key, Entry node, std::size_t fill) const {
    std::size_t index = fill;
    keys[index] = key;
    nodes[index] = node;
    while (index > 1 && keys[index] < keys[index / 2]) {
      Swap(index, index / 2);
      index /= 2;
    }
  }

  // Takes the entry at index 1 out of a heap of fill + 1 entries, moving the last one (at
  // fill + 1) to the top and sifting it down. On equal keys of two children the sift goes down
  // the right one, and an entry stops above a child of equal key.
  void Pop(double& key, Entry& node, std::size_t fill) const {
    key = keys[1];
    node = nodes[1];
    keys[1] = keys[fill + 1];
    nodes[1] = nodes[fill + 1];
    if (fill < 2) return;
    std::size_t index = 1;
    for (;;) {
      const std::size_t left = 2 * index;
      const std::size_t child = (left == fill || keys[left] < keys[left + 1]) ? left : left + 1;
      if (!(keys[index] > keys[child])) return;
      Swap(index, child);
      index = child;
      if (fill < 2 * index) return;
    }
  }
};

using HeapView = BasicHeapView<const IndexNode*>;

// Adds an entry and sifts it up past every parent whose key is strictly greater.
inline void QueuePush(double key, const IndexNode* node, PriorityQueue& queue) {
  ++queue.fill;
  if (queue.fill >= queue.capacity()) GrowQueue(queue);
  HeapView{queue.keys.data(), queue.nodes.data()}.Push(key, node, queue.fill);
}

// Ends the search with the empty-queue message; the search itself never pops an empty queue.
[[noreturn]] void EmptyQueue();

// Takes the entry with the smallest key. On equal keys of two children the sift goes down the
// right one, and an entry stops above a child of equal key.
inline void QueuePop(double& key, const IndexNode*& node, PriorityQueue& queue) {
  if (queue.fill == 0) EmptyQueue();
  --queue.fill;
  HeapView{queue.keys.data(), queue.nodes.data()}.Pop(key, node, queue.fill);
}

// The heap of one nearest-hit search: in a fixed array on the stack, moved into the scratch
// queue's storage (which grows and is kept from search to search) only when it fills. The
// sifts are the queue's, so the order of the entries is the same wherever they are kept.
template <class Entry>
class BasicSearchHeap {
 public:
  explicit BasicSearchHeap(BasicQueue<Entry>& spill) : spill_(spill) {}
  BasicSearchHeap(const BasicSearchHeap&) = delete;
  BasicSearchHeap& operator=(const BasicSearchHeap&) = delete;

  bool empty() const { return fill_ == 0; }

  // Adds an entry and sifts it up past every parent whose key is strictly greater.
  void Push(double key, Entry node) {
    ++fill_;
    if (fill_ >= capacity_) Grow();
    view_.Push(key, node, fill_);
  }
  // Takes the entry with the smallest key (the heap is not empty).
  void Pop(double& key, Entry& node) {
    --fill_;
    view_.Pop(key, node, fill_);
  }

 private:
  static constexpr std::size_t kLocalEntries = 64;  // index 0 unused, as in the queue

  // Moves the entries 1 to fill_ - 1 to storage that has room for index fill_.
  [[gnu::noinline]] void Grow() {
    if (view_.keys == local_keys_) {
      while (spill_.capacity() <= fill_) GrowQueue(spill_);
      std::copy(local_keys_ + 1, local_keys_ + fill_, spill_.keys.data() + 1);
      std::copy(local_nodes_ + 1, local_nodes_ + fill_, spill_.nodes.data() + 1);
    } else {
      GrowQueue(spill_);
    }
    view_ = BasicHeapView<Entry>{spill_.keys.data(), spill_.nodes.data()};
    capacity_ = spill_.capacity();
  }

  BasicQueue<Entry>& spill_;
  std::size_t fill_ = 0;
  std::size_t capacity_ = kLocalEntries;
  BasicHeapView<Entry> view_{local_keys_, local_nodes_};
  double local_keys_[kLocalEntries];
  Entry local_nodes_[kLocalEntries];
};
using SearchHeap = BasicSearchHeap<const IndexNode*>;

// The groups a shadow walk has still to open, last in first out: in a fixed array on the stack,
// and past its end in the scratch storage (kept from walk to walk).
template <class Entry>
class BasicPendingGroups {
 public:
  explicit BasicPendingGroups(std::vector<Entry>& spill) : spill_(spill) { spill_.clear(); }
  BasicPendingGroups(const BasicPendingGroups&) = delete;
  BasicPendingGroups& operator=(const BasicPendingGroups&) = delete;

  bool empty() const { return size_ == 0; }
  // Throws std::bad_alloc when the spill cannot grow.
  [[gnu::always_inline]] void Push(Entry group) {
    if (size_ < kLocalEntries) {
      local_[size_] = group;
    } else {
      Spill(group);
    }
    ++size_;
  }
  Entry Pop() {
    --size_;
    if (size_ < kLocalEntries) return local_[size_];
    const Entry group = spill_.back();
    spill_.pop_back();
    return group;
  }

 private:
  static constexpr std::size_t kLocalEntries = 64;
  [[gnu::noinline]] void Spill(Entry group) { spill_.push_back(group); }

  std::vector<Entry>& spill_;
  std::size_t size_ = 0;
  Entry local_[kLocalEntries];
};
using PendingGroups = BasicPendingGroups<const IndexNode*>;

}  // namespace veltra
