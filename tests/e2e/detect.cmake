# Auto-detection on the first run, the hardware test, help and about box,
# with the real client and a line box modem.
add_test(NAME e2e_detect COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/detect_e2e.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_detect PROPERTIES TIMEOUT 180)
