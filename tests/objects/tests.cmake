# Sphere, plane, disc and ring, cone and cylinder.
list(APPEND VELTRA_TEST_SOURCES
  objects/kind_test_support.cpp
  objects/cone_test.cpp
  objects/disc_test.cpp
  objects/kind_support_test.cpp
  objects/kinds_in_scene_test.cpp
  objects/plane_test.cpp
  objects/sphere_test.cpp
)


# Triangle, polygon, patch.
list(APPEND VELTRA_TEST_SOURCES
  objects/flat_kinds.cpp
  objects/triangle_test.cpp
  objects/polygon_test.cpp
  objects/patch_test.cpp
)

# The mesh block.
list(APPEND VELTRA_TEST_SOURCES
  objects/mesh_block_test.cpp
)
