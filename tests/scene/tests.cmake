list(APPEND VELTRA_TEST_SOURCES
  scene/blocks_test.cpp
  scene/lexer_test.cpp
  scene/loader_test.cpp
  scene/object_test.cpp
  scene/source_test.cpp
  scene/vector_block_test.cpp
)

# The light block.
list(APPEND VELTRA_TEST_SOURCES
  scene/light_block_test.cpp
)
