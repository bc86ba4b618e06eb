list(APPEND VELTRA_SOURCES
  scene/camera_block.cpp
  scene/chunk_lexer.cpp
  scene/declarations.cpp
  scene/diagnostic.cpp
  scene/script_messages.cpp
  scene/keywords.cpp
  scene/scene_checks.cpp
  scene/loader.cpp
  scene/normal_table.cpp
  scene/object.cpp
  scene/parse_context.cpp
  scene/path_policy.cpp
  scene/scanner.cpp
  scene/settings_block.cpp
  scene/source.cpp
  scene/surface_block.cpp
)

# The light block.
list(APPEND VELTRA_SOURCES
  scene/light_block.cpp
)

# The mesh file readers.
list(APPEND VELTRA_SOURCES
  scene/mesh/assimp_reader.cpp
  scene/mesh/obj_reader.cpp
  scene/mesh/off_reader.cpp
  scene/mesh/ply_reader.cpp
  scene/mesh/triangle_mesh.cpp
)
