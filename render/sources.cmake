# Camera, tracing, shading and lights.
list(APPEND VELTRA_SOURCES
  render/camera.cpp
)


# Samplers.
list(APPEND VELTRA_SOURCES
  render/adaptive_sampler.cpp
  render/sampler.cpp
  render/sampler_run.cpp
)
