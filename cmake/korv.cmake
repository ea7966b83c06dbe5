# Helpers shared by every directory.

set(KORV_SYSTEM_LIBS "" CACHE INTERNAL "")

# A library of the system's own code (client, drivers, lib, tools). It may only
# reach the host through pc_api; tests/boundary checks its undefined symbols.
function(korv_system_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC pc_api)
  set(KORV_SYSTEM_LIBS ${KORV_SYSTEM_LIBS} ${name} CACHE INTERNAL "")
endfunction()

# A DOS program: a host executable whose entry is program_main(), booted on the
# machine by pc_program. The host file stays in build/progs under the target's
# name; what a drive holds is the DOS stub that names it (host/program_file.h),
# written to build/dist under its DOS file name.
function(korv_dos_program target dosname)
  korv_host_program(${target} ${KORV_DIST_DIR}/${dosname} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KORV_SYSTEM_PROGRAMS ${target})
endfunction()

# A DOS program of the tests: the same scheme, its stub at dos_file (never in
# build/dist, which is what gets installed).
function(korv_test_dos_program target dos_file)
  korv_host_program(${target} ${dos_file} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KORV_TEST_PROGRAMS ${target})
endfunction()

function(korv_host_program target dos_file)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE pc_program)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/progs)
  add_dependencies(${target} korv_stubgen)
  get_filename_component(dir ${dos_file} DIRECTORY)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND $<TARGET_FILE:korv_stubgen> ${target} ${dos_file}
    VERBATIM)
endfunction()

# The list of host programs that stubs may name, beside them in build/progs.
function(korv_write_program_list)
  get_property(system GLOBAL PROPERTY KORV_SYSTEM_PROGRAMS)
  get_property(tests GLOBAL PROPERTY KORV_TEST_PROGRAMS)
  set(text "")
  foreach(p ${system} ${tests})
    string(APPEND text "${p}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/progs/korvpc-programs "${text}")
endfunction()

# Stops the configure when a source a target names is not there: a check that
# quietly shrinks is worse than a build that stops.
function(korv_require_files who)
  foreach(f ${ARGN})
    if(NOT IS_ABSOLUTE ${f})
      set(f ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endif()
    if(NOT EXISTS ${f})
      message(FATAL_ERROR "${who}: ${f} is missing")
    endif()
  endforeach()
endfunction()

# A GoogleTest binary registered with CTest.
function(korv_test name)
  korv_require_files("korv_test(${name})" ${ARGN})
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KORV_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}" KORV_BUILD_DIR_DEFAULT="${CMAKE_BINARY_DIR}")
  # Parameter values would be printed into the test's name (as bytes, with
  # addresses): keep gtest's own names, which say what the case is.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES
    PROPERTIES ENVIRONMENT "KORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}\\;KORV_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# A genuine DOS program of the tests, assembled with nasm into a flat binary
# (a .COM image, or an MZ executable whose header the source writes itself).
# Sources include what they share by its path in the tree.
find_program(KORV_NASM nasm REQUIRED)
set(KORV_NASM_INCLUDES ${PROJECT_SOURCE_DIR}/drivers/common/dos_common.inc
  ${PROJECT_SOURCE_DIR}/drivers/common/dos_ipx.inc ${PROJECT_SOURCE_DIR}/tests/drivers/dosipx/report.inc)
function(korv_nasm_program target output source)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KORV_NASM} -f bin -I${PROJECT_SOURCE_DIR}/ ${ARGN} -o ${output} ${source}
    DEPENDS ${source} ${KORV_NASM_INCLUDES}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# A libFuzzer target NAME_fuzz built from NAME_fuzz.cpp of the calling folder,
# plus the SOURCES compiled in (so that libFuzzer sees their coverage) and the
# LIBRARIES linked. CTest runs it once over corpus/NAME (fuzz_NAME_corpus);
# the target fuzz_NAME_long fuzzes for five minutes. korv_fuzz_all builds them all.
add_custom_target(korv_fuzz_all)
function(korv_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  set(target ${name}_fuzz)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  korv_require_files("korv_fuzz_target(${name})" ${target}.cpp ${arg_SOURCES} ${corpus})
  file(GLOB seeds ${corpus}/*)
  if(NOT seeds)
    message(FATAL_ERROR "korv_fuzz_target(${name}): ${corpus} holds no seed")
  endif()
  add_executable(${target} ${target}.cpp ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(korv_fuzz_all ${target})
  add_test(NAME fuzz_${name}_corpus COMMAND ${target} -runs=0 ${corpus})
  add_custom_target(fuzz_${name}_long
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz/${name}
    COMMAND ${target} -max_total_time=300 ${CMAKE_BINARY_DIR}/fuzz/${name} ${corpus}
    DEPENDS ${target}
    USES_TERMINAL)
endfunction()
