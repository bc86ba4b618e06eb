# Camera, tracing, shading and lights.
list(APPEND VELTRA_SOURCES
)


# Samplers.
list(APPEND VELTRA_SOURCES
)
