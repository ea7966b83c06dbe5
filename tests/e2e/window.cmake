# The machine's window on a small screen, with a window manager (xvfb, openbox, xdotool).
add_test(NAME e2e_window COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window_test.sh ${CMAKE_BINARY_DIR}
  ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_window PROPERTIES TIMEOUT 300)
