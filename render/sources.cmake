# Camera, tracing, shading and lights.
list(APPEND VELTRA_SOURCES
  render/camera.cpp
  render/shading_shortcuts.cpp
  render/lights.cpp
  render/tracer.cpp
)


# Samplers.
list(APPEND VELTRA_SOURCES
  render/adaptive_sampler.cpp
  render/sampler.cpp
  render/sampler_run.cpp
)


# The quick look before a render, for the window.
list(APPEND VELTRA_SOURCES
  render/preview.cpp
)


# How a render's random draws can be split among threads.
list(APPEND VELTRA_SOURCES
  render/random_plan.cpp
)
