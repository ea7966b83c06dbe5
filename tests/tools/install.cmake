# The installer: paths, windows, dialogue and installation.
korv_test(tools_install_test install_paths_test.cpp install_fenetre_test.cpp
  install_dialogue_test.cpp install_copy_test.cpp)
target_link_libraries(tools_install_test PRIVATE tools_install)
