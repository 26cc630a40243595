# The tool's exit codes are written once, in docs/exit-codes.txt: a line "N text" starts
# a code, indented lines go on with its text, as --help shows them. Configuring makes
# from it the block of --help (a C++ macro in generated/exit_codes_help.h) and the
# EXIT STATUS entries of the manual page (VELTRAX_EXIT_STATUS_ROFF, for veltrax.1.in).
set(veltrax_exit_codes_source ${PROJECT_SOURCE_DIR}/docs/exit-codes.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${veltrax_exit_codes_source})
file(STRINGS ${veltrax_exit_codes_source} veltrax_exit_lines)

set(help "")
set(roff "")
set(entry "")
set(indent "")
# Ends the entry in `entry` as a manual page paragraph: capital first letter, a full stop
# where it has none, and the minus signs that roff wants for options.
macro(veltrax_end_exit_entry)
  if(NOT entry STREQUAL "")
    string(SUBSTRING "${entry}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${entry}" 1 -1 rest)
    string(REPLACE "-" "\\-" rest "${rest}")
    set(stop ".")
    if(rest MATCHES "[.?!]$")
      set(stop "")
    endif()
    string(APPEND roff ".TP\n.B ${code}\n${first}${rest}${stop}\n")
    set(entry "")
  endif()
endmacro()
foreach(line IN LISTS veltrax_exit_lines)
  if(line MATCHES "^([0-9]+) (.*)$")
    set(next_code "${CMAKE_MATCH_1}")
    set(next_text "${CMAKE_MATCH_2}")
    veltrax_end_exit_entry()  # its own matches replace CMAKE_MATCH_n
    set(code "${next_code}")
    set(entry "${next_text}")
    string(LENGTH "${code}" width)
    string(REPEAT " " ${width} indent)
    string(APPEND help " \\\n  \"  ${code}  ${next_text}\\n\"")
  elseif(line MATCHES "^ +(.*)$")
    string(APPEND entry " ${CMAKE_MATCH_1}")
    string(APPEND help " \\\n  \"  ${indent}  ${CMAKE_MATCH_1}\\n\"")
  endif()
  if(line MATCHES ";|\"|\\\\")
    message(FATAL_ERROR "docs/exit-codes.txt: no semicolons, quotes or backslashes: ${line}")
  elseif(NOT line MATCHES "^([0-9]+ | +)")
    message(FATAL_ERROR "docs/exit-codes.txt: a line neither starts a code nor goes on: ${line}")
  endif()
endforeach()
veltrax_end_exit_entry()

set(VELTRAX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${VELTRAX_GENERATED_DIR}/exit_codes_help.h CONTENT
     "// Made by cmake/exit_codes.cmake from docs/exit-codes.txt: edit that file.\n#pragma once\n\n#define VELTRAX_EXIT_CODES_HELP${help}\n")
set(VELTRAX_EXIT_STATUS_ROFF "${roff}")
