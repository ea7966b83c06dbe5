# Whole videotex pages against their pictures, and the VDTVIEW program.
if(TARGET client_terminal_viewer)
  korv_test(client_vdt_pages_test ${CMAKE_CURRENT_SOURCE_DIR}/vdt_pages_test.cpp)
  target_link_libraries(client_vdt_pages_test PRIVATE client_terminal_viewer pc_machine)
  if(TARGET vdtview AND TARGET pc)
    add_dependencies(client_vdt_pages_test vdtview pc)
    target_compile_definitions(client_vdt_pages_test PRIVATE
      KORV_PC_BIN="$<TARGET_FILE:pc>" KORV_DIST_DIR="${KORV_DIST_DIR}")
  endif()
endif()
