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

# The mesh block and the mesh file readers.
list(APPEND VELTRA_TEST_SOURCES
  scene/mesh_block_test.cpp
  scene/mesh_models_test.cpp
  scene/mesh_readers_test.cpp
)
