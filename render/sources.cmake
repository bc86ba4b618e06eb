# Camera, tracing, shading and lights.
list(APPEND VELTRA_SOURCES
  render/camera.cpp
  render/lights.cpp
  render/tracer.cpp
)


# Samplers.
list(APPEND VELTRA_SOURCES
  render/adaptive_sampler.cpp
  render/sampler.cpp
  render/sampler_run.cpp
)
