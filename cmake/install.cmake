# `cmake --install`: the host commands and korvanelle in bin/, the system's
# host programs in lib/korvanelle/ beside the list of names their stubs may
# give, and in share/korvanelle/ the distribution (stubs and data, what
# build/dist holds), the phone book a player starts from and the reference
# server's data files.
include(GNUInstallDirs)

set(KORV_INSTALL_PROGS_DIR ${CMAKE_INSTALL_LIBDIR}/korvanelle)
set(KORV_INSTALL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/korvanelle)

# From one installed directory to another, whatever the prefix, so that an
# installation can be moved: the programs find each other from /proc/self/exe.
function(korv_install_relative out from to)
  foreach(d from to)
    if(IS_ABSOLUTE ${${d}})
      set(${d}_abs ${${d}})
    else()
      set(${d}_abs /${${d}})
    endif()
  endforeach()
  file(RELATIVE_PATH rel ${from_abs} ${to_abs})
  set(${out} ${rel} PARENT_SCOPE)
endfunction()
korv_install_relative(KORV_PROGS_FROM_BIN ${CMAKE_INSTALL_BINDIR} ${KORV_INSTALL_PROGS_DIR})
korv_install_relative(KORV_BIN_FROM_PROGS ${KORV_INSTALL_PROGS_DIR} ${CMAKE_INSTALL_BINDIR})
korv_install_relative(KORV_SHARE_FROM_BIN ${CMAKE_INSTALL_BINDIR} ${KORV_INSTALL_SHARE_DIR})
target_compile_definitions(host_installation PRIVATE
  KORV_INSTALL_PROGS_FROM_BIN="${KORV_PROGS_FROM_BIN}"
  KORV_INSTALL_BIN_FROM_PROGS="${KORV_BIN_FROM_PROGS}")
# An installed server reads the data files installed for it.
target_compile_definitions(korvane-server PRIVATE
  KORV_SERVER_DATA_FROM_BIN="${KORV_SHARE_FROM_BIN}/server")

# Debug information is most of a program's size (14 MB of each of the system's
# programs): the installation goes without it, as `cmake --install --strip` does.
option(KORV_INSTALL_STRIP "install the programs without their debug information" ON)
if(KORV_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()

install(TARGETS pc korvpc_dosbox_gate linebox korvane-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Only the system's programs: the tests' own stay in the build tree.
get_property(korv_programs GLOBAL PROPERTY KORV_SYSTEM_PROGRAMS)
install(TARGETS ${korv_programs} RUNTIME DESTINATION ${KORV_INSTALL_PROGS_DIR})
set(korv_list "")
foreach(p ${korv_programs})
  string(APPEND korv_list "${p}\n")
endforeach()
set(KORV_INSTALL_STAGE ${CMAKE_BINARY_DIR}/install-stage)
file(WRITE ${KORV_INSTALL_STAGE}/korvpc-programs "${korv_list}")
install(FILES ${KORV_INSTALL_STAGE}/korvpc-programs DESTINATION ${KORV_INSTALL_PROGS_DIR})
# The Doom-net drivers' stand-in, a genuine DOS program the emulator runs.
install(FILES ${KORV_NETRELAI} DESTINATION ${KORV_INSTALL_PROGS_DIR})

install(DIRECTORY ${KORV_DIST_DIR}/ DESTINATION ${KORV_INSTALL_SHARE_DIR}/dist)

# The player's phone book starts as the local service's numbers, then says
# how to add one.
file(READ ${PROJECT_SOURCE_DIR}/data/phonebook.txt korv_numbers)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/data/phonebook.txt ${PROJECT_SOURCE_DIR}/data/phonebook-add.txt
  ${PROJECT_SOURCE_DIR}/scripts/korvanelle.in)
file(READ ${PROJECT_SOURCE_DIR}/data/phonebook-add.txt korv_add)
file(WRITE ${KORV_INSTALL_STAGE}/phonebook.txt "${korv_numbers}\n${korv_add}")
install(FILES ${KORV_INSTALL_STAGE}/phonebook.txt DESTINATION ${KORV_INSTALL_SHARE_DIR})
# The reference server's data files, also built into it, which the
# installed server reads in their place: a component of their own, which
# the test of the built-in data installs alone.
install(FILES ${PROJECT_SOURCE_DIR}/server/pages.txt ${PROJECT_SOURCE_DIR}/server/catalogue.txt
  ${PROJECT_SOURCE_DIR}/server/launch.txt DESTINATION ${KORV_INSTALL_SHARE_DIR}/server
  COMPONENT korv_server_data)

configure_file(${PROJECT_SOURCE_DIR}/scripts/korvanelle.in ${KORV_INSTALL_STAGE}/korvanelle @ONLY)
install(PROGRAMS ${KORV_INSTALL_STAGE}/korvanelle DESTINATION ${CMAKE_INSTALL_BINDIR})
