# The IPX and Doom-net scenarios pinned to two cores beside a CPU load of twice
# the host's cores. Alone (the load would slow every other test), and in the
# plain build only: once in CI is what it is for.
if(NOT KORV_SANITIZE)
  add_test(NAME e2e_game_path_loaded COMMAND ${CMAKE_CURRENT_LIST_DIR}/loaded_e2e.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e_game_path_loaded PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()
