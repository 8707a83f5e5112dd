# Writes what kavro-sp makes from the library's field tables for host
# developers: the key reference (every key with its kind, range, offset and
# width in the record, as `kavro-sp keys` prints them) or, with
# -DCOMMAND=schema, the settings file's JSON Schema. Run at build time
# (native builds, for the install tree) and when the Windows archive is
# packed.
#
#   cmake -DKAVRO_SP=<kavro-sp> -DOUTPUT=<keys.txt> [-DCOMMAND=keys|schema] [-DEMULATOR=<runner|arguments>]
#         -P KavroKeyReference.cmake
#
# EMULATOR, its words joined by "|", runs a cross-built kavro-sp (Wine).
cmake_minimum_required(VERSION 3.25)
if(NOT COMMAND)
  set(COMMAND keys)
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${KAVRO_SP} ${COMMAND} OUTPUT_FILE ${OUTPUT}.new ERROR_VARIABLE errors
                RESULT_VARIABLE result)
file(SIZE ${OUTPUT}.new size)
if(NOT result EQUAL 0 OR size EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${KAVRO_SP} ${COMMAND} gave nothing (exit status ${result}): ${errors}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
