# Command line and batch runs.
list(APPEND VELTRA_TEST_SOURCES
  app/cli_test.cpp
  app/options_test.cpp
)


# Progress report and render driver.
list(APPEND VELTRA_TEST_SOURCES
  app/progress_test.cpp
  app/interrupt_test.cpp
  app/examples_test.cpp
  app/box_width_test.cpp
  app/render_driver_test.cpp
  app/pipeline_test.cpp
  app/scene_pack_test.cpp
  app/band_render_test.cpp
)


# The window application.
list(APPEND VELTRA_TEST_SOURCES
  app/window_app_test.cpp
)


# Hostile inputs given to the program.
list(APPEND VELTRA_TEST_SOURCES
  app/hostile_test.cpp
  app/standard_streams_test.cpp
)

# Mesh files rendered by the program.
list(APPEND VELTRA_TEST_SOURCES
  app/mesh_render_test.cpp
)

list(APPEND VELTRA_TEST_SOURCES
  app/watch_test.cpp
)

# Watch mode of a batch run, with files only.
add_test(NAME watch_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/watch_e2e.sh $<TARGET_FILE:veltra>)
set_tests_properties(watch_e2e PROPERTIES TIMEOUT 180)
# An MPI job across two machines started over ssh (the second one this machine in namespaces of
# its own): the bytes of one process, and a rank lost on the other machine reported.
add_test(NAME two_machines_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/two_machines_e2e.sh $<TARGET_FILE:veltra>)
set_tests_properties(two_machines_e2e PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
