# The client's event source, queues and countdown.
korv_test(client_core_test events_test.cpp)
target_link_libraries(client_core_test PRIVATE client_test_all)
