list(APPEND VELTRA_SOURCES
  image/output.cpp
  image/staged_file.cpp
  image/writer.cpp
  image/bmp.cpp
  image/ppm.cpp
  image/tga.cpp
  image/png.cpp
)
