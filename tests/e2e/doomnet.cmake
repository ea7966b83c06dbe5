# The Doom-net drivers as programs, and two stations playing through the server.
add_test(NAME e2e_doomnet COMMAND ${CMAKE_CURRENT_LIST_DIR}/doomnet_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_doomnet PROPERTIES TIMEOUT 300)
