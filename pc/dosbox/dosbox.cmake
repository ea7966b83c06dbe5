# What runs the DOS emulator's side of a run: KORVEXEC.COM, the machine's own
# DOS program that starts the genuine one inside it (assembled with nasm and
# built into the machine), and korvpc_dosbox_gate, which starts the emulator
# where it runs, confined or not.
set(KORV_RUNNER_COM ${CMAKE_CURRENT_BINARY_DIR}/generated/KORVEXEC.COM)
set(KORV_RUNNER_INC ${CMAKE_CURRENT_BINARY_DIR}/generated/korvexec.inc)
add_custom_command(OUTPUT ${KORV_RUNNER_INC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND ${KORV_NASM} -f bin -o ${KORV_RUNNER_COM} ${CMAKE_CURRENT_SOURCE_DIR}/dosbox/korvexec.asm
  COMMAND ${CMAKE_COMMAND} -DIN=${KORV_RUNNER_COM} -DOUT=${KORV_RUNNER_INC}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/dosbox/embed.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dosbox/korvexec.asm ${CMAKE_CURRENT_SOURCE_DIR}/dosbox/embed.cmake
  COMMENT "Assembling KORVEXEC.COM"
  VERBATIM)
target_sources(pc_machine PRIVATE ${KORV_RUNNER_INC})

add_executable(korvpc_dosbox_gate ${CMAKE_CURRENT_SOURCE_DIR}/dosbox/gate.cpp)
target_include_directories(korvpc_dosbox_gate PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(pc_machine korvpc_dosbox_gate)
