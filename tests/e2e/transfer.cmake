# A file pushed by the reference server lands whole on the client's disk.
add_test(NAME e2e_transfer COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/transfer_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_transfer PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
