# F9 through a line box modem to the reference server, the page buttons, the
# hang-up, the failures of the call and "Rester en ligne".
foreach(scenario login failures stay)
  add_test(NAME e2e_link_${scenario}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/link_e2e.sh ${scenario} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(e2e_link_${scenario} PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
endforeach()
