# Programs on the drives through pc's command line: genuine DOS programs in the
# emulator, host executables refused.
add_test(NAME e2e_dos_program COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dos_program_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_dos_program PROPERTIES TIMEOUT 120)
# A genuine program that tries the emulator's ways out of the machine.
add_test(NAME e2e_dosbox_confine COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dosbox_confine_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_dosbox_confine PROPERTIES TIMEOUT 300)
# The same program pushed by the reference server and started by a launch order.
add_test(NAME e2e_dosbox_pushed COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dosbox_pushed_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_dosbox_pushed PROPERTIES TIMEOUT 300)
