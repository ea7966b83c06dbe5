# Two players on the reference server: a private message each way, an arena
# created, entered and left.
add_test(NAME e2e_actions COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/actions_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_actions PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
