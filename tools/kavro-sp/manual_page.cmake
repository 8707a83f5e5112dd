# Builds kavro-sp(1) from the tool's own help, so that the page never says
# other than the program: help2man turns "kavro-sp --help" into the page,
# and the include file made here adds each command's help and the key
# reference as sections of their own.
#
#   cmake -DKAVRO_SP=path -DHELP2MAN=path -DWORK=dir -DOUTPUT=kavro-sp.1 -P manual_page.cmake
cmake_minimum_required(VERSION 3.25)

function(run_tool variable)
  execute_process(COMMAND "${KAVRO_SP}" ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kavro-sp ${ARGN} failed (${status})")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is: roff's escape character and control lines defused.
function(preformatted variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

run_tool(tool_help --help)
# The commands, as the tool's help lists them under "Subcommands:".
string(REGEX MATCH "\nSubcommands:\n(([ ]+[^\n]*\n)+)" block "${tool_help}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")
list(TRANSFORM names STRIP)
if(NOT names)
  message(FATAL_ERROR "no commands found in kavro-sp --help")
endif()

# The examples and exit statuses as the help lays them out; help2man would
# run them together into one paragraph.
string(FIND "${tool_help}" "\nExamples:\n" examples_at)
if(examples_at EQUAL -1)
  message(FATAL_ERROR "no examples found in kavro-sp --help")
endif()
math(EXPR examples_at "${examples_at} + 11")
string(SUBSTRING "${tool_help}" ${examples_at} -1 examples)
string(REGEX REPLACE "[\n ]+$" "" examples "${examples}")
preformatted(examples_body "${examples}\n")

set(include "[=EXAMPLES]\n${examples_body}[COMMANDS]\n")
foreach(name IN LISTS names)
  run_tool(command_help help ${name})
  preformatted(body "${command_help}")
  string(APPEND include ".SS ${name}\n${body}")
endforeach()
run_tool(keys keys)
preformatted(body "${keys}")
string(APPEND include "[KEY REFERENCE]\nEvery key a settings line holds, with the range kavro-sp accepts, its place "
                      "and width in the 272-byte record and its group.\n${body}")
string(APPEND include "[SEE ALSO]\nThe README of KAVRO_USBinterface, for the library's functions and the line's format.\n")
file(WRITE "${WORK}/kavro-sp.h2m" "${include}")

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
                        "--name=read, change and compare the settings line of a KAVRO field measuring device"
                        "--include=${WORK}/kavro-sp.h2m" "--output=${OUTPUT}" "${KAVRO_SP}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
