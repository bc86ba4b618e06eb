// How the C library's allocator spreads threads over its heaps.
#pragma once

namespace veltra {

// Makes every thread allocate from the one main heap. The allocator would otherwise reserve a
// heap of 64 MB of address space for each thread that allocates, so that a load or a render on
// many threads could fail under an address-space limit (ulimit -v) that one thread keeps
// within. No thread allocates on the hot path, so the shared heap costs no speed. Call it at
// the start of main, before any thread starts.
void ShareOneAllocatorHeap();

// Lets the memory a thread holds only to go faster be given back when operator new fails on it,
// before the failure stands (core/memory_giver.h). Call it at the start of main.
void InstallMemoryGiving();

}  // namespace veltra
