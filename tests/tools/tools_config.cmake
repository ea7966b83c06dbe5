# The configuration writers, run on a machine in the test's process.
file(GLOB KORV_TOOLS_CONFIG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tools_config_*_test.cpp)
korv_test(tools_config_test ${KORV_TOOLS_CONFIG_TESTS})
target_link_libraries(tools_config_test PRIVATE tools_config pc_machine)
