# A text file built into a program, byte for byte: the function
# `std::string_view NAMESPACE::FUNCTION()` (declared in HEADER) returns the
# bytes of the file, so that a program that also reads the file at run time
# parses the same text from both. Rewritten whenever the file changes.
#   korv_embed_text(target file header namespace function)
# Included, this file gives that rule; run with -P it writes the source.
function(korv_embed_text target input header namespace fn)
  if(NOT IS_ABSOLUTE ${input})
    set(input ${CMAKE_CURRENT_SOURCE_DIR}/${input})
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${fn}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${source} -DHEADER=${header}
            -DNAMESPACE=${namespace} -DFUNCTION=${fn} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${input} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Building ${fn} into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# Printable ASCII and line ends stay readable in the source; every other byte
# is a three-digit octal escape, which no following character can extend.
foreach(v INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "embed_text.cmake: ${v} is not given")
  endif()
endforeach()

file(READ ${INPUT} hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
get_filename_component(input_name ${INPUT} NAME)

set(literal "")
set(open FALSE)
foreach(b IN LISTS bytes)
  if(NOT open)
    string(APPEND literal "\n        \"")
    set(open TRUE)
  endif()
  math(EXPR v "0x${b}")
  # Not '"' (34), '?' (63) or '\' (92): they would mean more than themselves.
  if(v GREATER_EQUAL 32 AND v LESS 127 AND NOT v EQUAL 34 AND NOT v EQUAL 63 AND NOT v EQUAL 92)
    string(ASCII ${v} c)
    string(APPEND literal "${c}")
  elseif(v EQUAL 10)
    string(APPEND literal "\\n")
  else()
    math(EXPR d1 "${v} / 64")
    math(EXPR d2 "${v} / 8 % 8")
    math(EXPR d3 "${v} % 8")
    string(APPEND literal "\\${d1}${d2}${d3}")
  endif()
  # One line of the file to a line of the source.
  if(v EQUAL 10)
    string(APPEND literal "\"")
    set(open FALSE)
  endif()
endforeach()
if(open)
  string(APPEND literal "\"")
endif()
if(literal STREQUAL "")
  set(literal " \"\"")
endif()

file(WRITE ${OUTPUT} "// Written by the build from ${input_name}: edit that file, not this one.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

std::string_view ${FUNCTION}() {
    static constexpr char kText[] =${literal};
    return {kText, sizeof kText - 1};
}

}  // namespace ${NAMESPACE}
")
