// What the C library's allocator keeps of freed memory.
#pragma once

namespace veltra {

// Gives the kernel back the pages of freed heap memory that the allocator keeps for reuse. The
// GNU allocator raises the size from which it maps blocks of their own each time such a block is
// freed, so that after a large mesh file's bytes are freed its arrays come from the heap, and
// freed they stay resident through the render. Elsewhere this does nothing.
void ReturnFreedHeapPages();

}  // namespace veltra
