# The configuration writers, run on a machine in the test's process.
file(GLOB KORV_TOOLS_CONFIG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tools_config_*_test.cpp)
list(FILTER KORV_TOOLS_CONFIG_TESTS EXCLUDE REGEX "_launch_test\\.cpp$")
korv_test(tools_config_test ${KORV_TOOLS_CONFIG_TESTS})
target_link_libraries(tools_config_test PRIVATE tools_config pc_machine)

# The launchers run as programs of the machine, with a fake game that notes
# how it was started.
set(fakegame ${CMAKE_BINARY_DIR}/tests/dos/FAKEGAME.EXE)
korv_test_dos_program(tools_config_fakegame ${fakegame}
  ${CMAKE_CURRENT_LIST_DIR}/tools_config_fakegame.cpp)
korv_test(tools_config_launch_test ${CMAKE_CURRENT_LIST_DIR}/tools_config_launch_test.cpp)
target_link_libraries(tools_config_launch_test PRIVATE pc_machine)
add_dependencies(tools_config_launch_test tools_config_fakegame runz runnfs rundesc rundesc2)
target_compile_definitions(tools_config_launch_test PRIVATE
  KORV_FAKE_GAME="${fakegame}")
