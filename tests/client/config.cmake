# The configuration file, the installation marker, the game catalogue and the
# modem and server tables.
korv_test(client_config_test config_file_test.cpp config_catalogue_test.cpp
  config_marker_test.cpp config_lists_test.cpp config_dialogs_test.cpp
  config_first_run_test.cpp)
target_link_libraries(client_config_test PRIVATE client_test_all)
