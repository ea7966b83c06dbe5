# A videotex page made outside this project, against its picture.
if(TARGET client_terminal_viewer)
  korv_test(client_vdt_public_test ${CMAKE_CURRENT_SOURCE_DIR}/vdt_public_test.cpp)
  target_link_libraries(client_vdt_public_test PRIVATE client_terminal_viewer client_test_all)
endif()
