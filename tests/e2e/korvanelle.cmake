# A player's installation: cmake --install, then korvanelle from the prefix.
add_test(NAME e2e_korvanelle COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/korvanelle_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_korvanelle PROPERTIES TIMEOUT 300)
