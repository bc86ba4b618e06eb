list(APPEND VELTRA_SOURCES
  scene/keywords.cpp
  scene/parse_context.cpp
  scene/scanner.cpp
  scene/source.cpp
)
