# The server's commands and the lobby's players and arenas lists, on a
# headless machine with a scripted far end on COM1.
korv_test(client_lobby_test lobby_dispatch_test.cpp lobby_dialogs_test.cpp lobby_lists_test.cpp
  lobby_actions_test.cpp
  lobby_hold_test.cpp lobby_games_test.cpp)
target_link_libraries(client_lobby_test PRIVATE client_test_all)
target_compile_definitions(client_lobby_test PRIVATE KORV_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The transfer protocol, both ways, with a scripted far end on COM1.
korv_test(client_transfer_test transfer_receive_test.cpp transfer_send_test.cpp)
target_link_libraries(client_transfer_test PRIVATE client_test_all)
