# The launch order: refusals in the lobby on a headless machine, and runs of
# LAUNCHT.EXE (a client that only launches) on machines of their own.
if(TARGET pc_program)
  set(harness ${CMAKE_BINARY_DIR}/tests/dos/LAUNCHT.EXE)
  korv_test_dos_program(client_launch_harness ${harness} ${CMAKE_CURRENT_LIST_DIR}/launch_harness.cpp)
  target_link_libraries(client_launch_harness PRIVATE client_test_all)
  korv_test(client_launch_test ${CMAKE_CURRENT_LIST_DIR}/launch_test.cpp)
  target_link_libraries(client_launch_test PRIVATE client_test_all)
  add_dependencies(client_launch_test client_launch_harness)
  target_compile_definitions(client_launch_test PRIVATE
    KORV_LAUNCH_HARNESS="${harness}" KORV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
