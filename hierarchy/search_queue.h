// The priority queue of the nearest-hit search: a binary min-heap on the distance at which the
// ray enters each queued box. Its comparisons decide which of two boxes entered at the same
// distance is examined first, and so which of two equally near objects a search reports.
#pragma once

#include <cstddef>
#include <vector>

#include "hierarchy/scene_index.h"

namespace veltra {

// Entries a queue starts with; index 0 is never used, so it holds one fewer.
inline constexpr std::size_t kQueueCapacity = 128;

struct QueueEntry {
  double key = 0.0;                // distance at which the ray enters the node's box (may be < 0)
  const IndexNode* node = nullptr;
};

// The heap lives in entries[1..fill]. The storage is kept from one search to the next and
// doubles when full, so that a search allocates nothing once it has grown to what it needs.
struct PriorityQueue {
  std::vector<QueueEntry> entries;
  std::size_t fill = 0;
};

// Makes room for one more entry; throws FatalError (status 1) when memory runs out.
void GrowQueue(PriorityQueue& queue);

// Adds an entry and sifts it up past every parent whose key is strictly greater.
inline void QueuePush(double key, const IndexNode* node, PriorityQueue& queue) {
  ++queue.fill;
  if (queue.fill >= queue.entries.size()) GrowQueue(queue);
  QueueEntry* heap = queue.entries.data();
  std::size_t index = queue.fill;
  heap[index] = QueueEntry{key, node};
  while (index > 1 && heap[index].key < heap[index / 2].key) {
    const QueueEntry parent = heap[index / 2];
    heap[index / 2] = heap[index];
    heap[index] = parent;
    index /= 2;
  }
}

// Ends the search with the empty-queue message; the search itself never pops an empty queue.
[[noreturn]] void EmptyQueue();

// Takes the entry with the smallest key. On equal keys of two children the sift goes down the
// right one, and an entry stops above a child of equal key.
inline void QueuePop(double& key, const IndexNode*& node, PriorityQueue& queue) {
  if (queue.fill == 0) EmptyQueue();
  QueueEntry* heap = queue.entries.data();
  key = heap[1].key;
  node = heap[1].node;
  heap[1] = heap[queue.fill];
  --queue.fill;
  const std::size_t fill = queue.fill;
  if (fill < 2) return;
  std::size_t index = 1;
  for (;;) {
    const std::size_t left = 2 * index;
    const std::size_t child = (left == fill || heap[left].key < heap[left + 1].key) ? left : left + 1;
    if (!(heap[index].key > heap[child].key)) return;
    const QueueEntry swapped = heap[child];
    heap[child] = heap[index];
    heap[index] = swapped;
    index = child;
    if (fill < 2 * index) return;
  }
}

}  // namespace veltra
