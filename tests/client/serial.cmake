# The serial driver against the machine's UART and loopback peers.
korv_test(client_serial_test serial_test.cpp)
target_link_libraries(client_serial_test PRIVATE client_test_all)
