# The installer from a floppy, and the client it leaves on the PATH.
add_test(NAME e2e_install COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_install PROPERTIES TIMEOUT 180)
add_test(NAME e2e_installed_client
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/installed_client_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_installed_client PROPERTIES TIMEOUT 300)
