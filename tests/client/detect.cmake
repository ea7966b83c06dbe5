# Port, IRQ and modem auto-detection and the hardware test, on machines whose
# serial cards the settings describe.
korv_test(client_detect_test detect_test.cpp)
target_link_libraries(client_detect_test PRIVATE client_test_all)

# The about box and the help topics as the client ships them.
korv_test(client_about_test about_test.cpp)
target_link_libraries(client_about_test PRIVATE client_test_all)
target_compile_definitions(client_about_test PRIVATE KORV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(client_about_test korv_help_topics)
add_dependencies(client_about_test korv_helpgen)
