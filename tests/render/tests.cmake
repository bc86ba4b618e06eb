# Camera, tracing, shading and lights.
list(APPEND VELTRA_TEST_SOURCES
  render/camera_test.cpp
  render/shading_shortcuts_test.cpp
  render/lights_test.cpp
  render/render_fixture.cpp
  render/tracer_test.cpp
)


# Samplers.
list(APPEND VELTRA_TEST_SOURCES
  render/sampler_test.cpp
  render/preview_test.cpp
)
