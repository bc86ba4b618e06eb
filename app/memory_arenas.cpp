/*
 * Process-wide memory settings: a single malloc arena where M_ARENA_MAX is defined, and the new
 * handler.
 */
#include "app/memory_arenas.h"

#include <malloc.h>

#include <new>

#include "core/memory_giver.h"

namespace veltra {

void ShareOneAllocatorHeap() {
#if defined(M_ARENA_MAX)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

void InstallMemoryGiving() {
  std::set_new_handler(GiveBackBeforeFailing);
}

}  // namespace veltra
