# Sphere, plane, disc and ring, cone and cylinder.
list(APPEND VELTRA_SOURCES
  objects/kind_support.cpp
  objects/sphere.cpp
  objects/plane.cpp
  objects/disc.cpp
  objects/cone.cpp
)


# Triangle, polygon, patch.
list(APPEND VELTRA_SOURCES
  objects/face.cpp
  objects/triangle.cpp
  objects/polygon.cpp
  objects/patch.cpp
)

# The mesh block: triangles and patches from a mesh file.
list(APPEND VELTRA_SOURCES
  objects/mesh_block.cpp
  objects/mesh_geometry.cpp
)
