# A player logs in through a line box modem whose number reaches the server
# over TLS, the server's certificate pinned in the phone book.
add_test(NAME e2e_tls_login COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tls_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_tls_login PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
