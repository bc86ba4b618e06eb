# Camera, tracing, shading and lights.
list(APPEND VELTRA_TEST_SOURCES
)


# Samplers.
list(APPEND VELTRA_TEST_SOURCES
  render/sampler_test.cpp
)
