# Command line and batch runs.
list(APPEND VELTRA_SOURCES
  app/batch.cpp
  app/watch.cpp
  app/phase_timer.cpp
  app/pipeline.cpp
  app/scene_pack.cpp
  app/run_support.cpp
  app/cli.cpp
)


# Progress report and render driver.
list(APPEND VELTRA_SOURCES
  app/render_driver.cpp
  app/band_render.cpp
  app/progress.cpp
  app/progress_json.cpp
  app/interrupt.cpp
)


# The window application.
list(APPEND VELTRA_SOURCES
  app/window_app.cpp
  app/background_job.cpp
)


# Standard streams kept open.
list(APPEND VELTRA_SOURCES
  app/standard_streams.cpp
  app/memory_arenas.cpp
)
