# The main job's script when its server's port is taken.
add_test(NAME e2e_run_service COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run_service_test.sh
  ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_run_service PROPERTIES TIMEOUT 400)
