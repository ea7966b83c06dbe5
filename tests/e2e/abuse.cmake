# The reference server against a hostile player and a crowd: one test a case.
foreach(case flood full crowd guess upload log modes create idle push disk lobby)
  add_test(NAME e2e_abuse_${case}
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/abuse_e2e.py ${CMAKE_BINARY_DIR} ${case})
  set_tests_properties(e2e_abuse_${case} PROPERTIES TIMEOUT 300)
endforeach()
# The floods and the crowd load the machine: alone, so that they slow no other test.
set_tests_properties(e2e_abuse_flood e2e_abuse_crowd e2e_abuse_guess e2e_abuse_log
                     PROPERTIES RUN_SERIAL TRUE)
