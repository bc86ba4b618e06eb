list(APPEND VELTRA_TEST_SOURCES
  scene/blocks_test.cpp
  scene/diagnostic_test.cpp
  scene/scene_checks_test.cpp
  scene/lexer_test.cpp
  scene/path_policy_test.cpp
  scene/loader_test.cpp
  scene/normal_table_test.cpp
  scene/object_test.cpp
  scene/source_test.cpp
  scene/vector_block_test.cpp
)

# The light block.
list(APPEND VELTRA_TEST_SOURCES
  scene/light_block_test.cpp
)

# The mesh file readers, and the mesh block over the test models.
list(APPEND VELTRA_TEST_SOURCES
  scene/mesh_models_test.cpp
  scene/mesh_readers_test.cpp
)
