# Two emulated PCs play a game over the IPX drivers through the reference
# server: each logs in, starts the driver, which runs the game and then KORVANE.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/drivers/ipxgame ${CMAKE_CURRENT_BINARY_DIR}/ipxgame)
add_test(NAME e2e_ipx_drivers COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ipx_drivers_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_ipx_drivers PROPERTIES TIMEOUT 300)
