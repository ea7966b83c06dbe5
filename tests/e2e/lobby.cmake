# The lobby's lists filled by the reference server, with a second player in it.
add_test(NAME e2e_lobby COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lobby_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_lobby PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
# The same with an unpaced line: nothing the server sends behind "Bon fun" is lost.
add_test(NAME e2e_lobby_unpaced COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lobby_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} unpaced)
set_tests_properties(e2e_lobby_unpaced PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
