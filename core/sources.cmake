list(APPEND VELTRA_SOURCES
  core/console.cpp
  core/heap.cpp
  core/memory_giver.cpp
  core/page_allocator.cpp
  core/page_warmer.cpp
  core/program_library.cpp
  core/random.cpp
  core/small_stack_thread.cpp
)
