# Port, IRQ and modem auto-detection and the hardware test, on machines whose
# serial cards the settings describe.
korv_test(client_detect_test detect_test.cpp)
target_link_libraries(client_detect_test PRIVATE client_all)
