# The reference server asks KORVANE for a file and a report on it; the file lands whole.
add_test(NAME e2e_upload COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/upload_e2e.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(e2e_upload PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
