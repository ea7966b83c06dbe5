# Genuine DOS IPX programs in Debian's dosbox: IPXT.COM (tests/drivers/dosipx)
# through the emulator's own IPX server, and through the machine's IPX drivers.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/drivers/dosipx ${CMAKE_CURRENT_BINARY_DIR}/dosipx)
add_test(NAME e2e_dosbox_ipxnet COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dosbox_ipxnet_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_dosbox_ipxnet PROPERTIES TIMEOUT 300)
add_test(NAME e2e_dosbox_ipx_drivers COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dosbox_ipx_drivers_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_dosbox_ipx_drivers PROPERTIES TIMEOUT 600)
