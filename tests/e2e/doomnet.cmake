# The Doom-net drivers as programs, and two stations playing through the server.
add_test(NAME e2e_doomnet COMMAND ${CMAKE_CURRENT_LIST_DIR}/doomnet_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_doomnet PROPERTIES TIMEOUT 300)
# Genuine "-net" games in Debian's dosbox (DOOMT.COM, tests/drivers/doomnet)
# behind the drivers' stand-in, through both drivers and against NETGAME.
add_test(NAME e2e_dosbox_doomnet COMMAND ${CMAKE_CURRENT_LIST_DIR}/dosbox_doomnet_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(e2e_dosbox_doomnet PROPERTIES TIMEOUT 600)
