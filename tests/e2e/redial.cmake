# A call that ends under the client (the server gone, or the line box killed),
# then F9: an empty lobby while dialling, and the new call logs in.
foreach(scenario dropped linebox)
  add_test(NAME e2e_redial_${scenario}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/redial_e2e.sh ${scenario} ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(e2e_redial_${scenario} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()
