list(APPEND VELTRA_TEST_SOURCES
  platform/broken_pipe_hold_test.cpp
  platform/file_watcher_test.cpp
  platform/instance_socket_test.cpp
  platform/picture_scaling_test.cpp
  platform/window_system_test.cpp
)

# The real window under Xvfb; skipped (status 77) where Xvfb or the tools cannot run.
if(VELTRA_WITH_SDL AND SDL2_FOUND)
  set(VELTRA_E2E_HAVE_SDL 1)
  list(APPEND VELTRA_TEST_SOURCES platform/sdl_library_test.cpp)
  # SDL is loaded when a window is wanted, so the program itself must not link it.
  add_test(NAME program_links_no_sdl
           COMMAND sh -c "ldd \"$1\" && ! ldd \"$1\" | grep -q libSDL2" sh $<TARGET_FILE:veltra>)
else()
  set(VELTRA_E2E_HAVE_SDL 0)
endif()
add_test(NAME window_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/window_e2e.sh $<TARGET_FILE:veltra> ${VELTRA_E2E_HAVE_SDL})
set_tests_properties(window_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
add_test(NAME watch_window_e2e
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/watch_window_e2e.sh $<TARGET_FILE:veltra> ${VELTRA_E2E_HAVE_SDL})
set_tests_properties(watch_window_e2e PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
