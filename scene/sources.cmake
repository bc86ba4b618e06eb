list(APPEND VELTRA_SOURCES
  scene/keywords.cpp
  scene/loader.cpp
  scene/parse_context.cpp
  scene/scanner.cpp
  scene/source.cpp
)

# The light block.
list(APPEND VELTRA_SOURCES
  scene/light_block.cpp
)
