list(APPEND VELTRA_TEST_SOURCES
  objects/object_test.cpp
)

# Sphere, plane, disc and ring, cone and cylinder.
list(APPEND VELTRA_TEST_SOURCES
)


# Triangle, polygon, patch.
list(APPEND VELTRA_TEST_SOURCES
)
