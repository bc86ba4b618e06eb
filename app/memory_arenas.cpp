#include "app/memory_arenas.h"

#include <malloc.h>

namespace veltra {

void ShareOneAllocatorHeap() {
#if defined(M_ARENA_MAX)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace veltra
