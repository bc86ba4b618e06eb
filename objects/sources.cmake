list(APPEND VELTRA_SOURCES
  objects/object.cpp
  objects/sphere.cpp
)

# Sphere, plane, disc and ring, cone and cylinder.
list(APPEND VELTRA_SOURCES
)


# Triangle, polygon, patch.
list(APPEND VELTRA_SOURCES
)
