# Two KORVANE clients launched into one game by the reference server.
add_test(NAME e2e_launch COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/launch_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_launch PROPERTIES TIMEOUT 120)
# The same while each player receives a file pushed at its login.
add_test(NAME e2e_launch_push COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/launch_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} push)
set_tests_properties(e2e_launch_push PROPERTIES TIMEOUT 180)
