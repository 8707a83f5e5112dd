# Runs kavro-sp as a process, the way a user or a script does, and checks
# what it prints, what it writes, what it leaves alone and how it exits.
#
#   cmake -DKAVRO_SP=... -DEMULATOR=a|b -DWORK=dir -DEXAMPLE=line.sp
#         -DEXPECTED_DIR=dir -DVERSION=x.y.z.w -DCASE=name -P tool_test.cmake
#
# Every check that fails is reported and the case goes on, so one run shows
# all that is wrong with it.
cmake_minimum_required(VERSION 3.25)

foreach(required KAVRO_SP WORK EXAMPLE EXPECTED_DIR VERSION CASE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "tool_test.cmake: -D${required}=... is missing")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/empty" "")

set(secret_example "correct-horse-42")  # the example device's Wi-Fi password
set(mask "********")

# --- running the tool -------------------------------------------------------

# run(ARGS... [INPUT file] [BINARY]): runs the tool in WORK with standard
# input from `file` (an empty file by default) and sets out, err and rc in
# the caller. CMake drops the CR of CR LF when it reads text, which makes a
# Windows build's text output compare equal; BINARY sets out to the
# standard output's bytes in hexadecimal instead, CR LF and all.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 RUN "BINARY" "INPUT" "")
  set(input "${WORK}/empty")
  if(DEFINED RUN_INPUT)
    set(input "${RUN_INPUT}")
  endif()
  execute_process(COMMAND ${emulator} "${KAVRO_SP}" ${RUN_UNPARSED_ARGUMENTS}
                  WORKING_DIRECTORY "${WORK}"
                  INPUT_FILE "${input}"
                  OUTPUT_FILE "${WORK}.stdout"
                  ERROR_VARIABLE stderr
                  RESULT_VARIABLE status)
  if(RUN_BINARY)
    file(READ "${WORK}.stdout" stdout HEX)
  else()
    file(READ "${WORK}.stdout" stdout)
  endif()
  string(REPLACE "\r\n" "\n" stderr "${stderr}")
  string(JOIN " " command ${RUN_UNPARSED_ARGUMENTS})
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
  set(rc "${status}" PARENT_SCOPE)
  set(last_command "kavro-sp ${command}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(SEND_ERROR "${CASE}: ${last_command}: ${what}\n--- stdout:\n${out}\n--- stderr:\n${err}")
endfunction()

function(expect_rc expected)
  if(NOT rc STREQUAL expected)
    fail("exit status ${rc}, expected ${expected}")
  endif()
endfunction()

function(expect_out expected)
  if(NOT out STREQUAL expected)
    fail("standard output differs from what was expected:\n${expected}")
  endif()
endfunction()

function(expect_out_empty)
  if(NOT out STREQUAL "")
    fail("standard output is not empty")
  endif()
endfunction()

function(expect_err_empty)
  if(NOT err STREQUAL "")
    fail("standard error is not empty")
  endif()
endfunction()

function(expect_out_has text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    fail("standard output lacks \"${text}\"")
  endif()
endfunction()

function(expect_out_lacks text)
  string(FIND "${out}" "${text}" at)
  if(NOT at EQUAL -1)
    fail("standard output holds \"${text}\"")
  endif()
endfunction()

function(expect_err_lacks text)
  string(FIND "${err}" "${text}" at)
  if(NOT at EQUAL -1)
    fail("standard error holds \"${text}\"")
  endif()
endfunction()

# An error: one line on standard error, "kavro-sp: " and a message matching
# `regex`, nothing on standard output, exit status `status`.
function(expect_error status regex)
  expect_rc(${status})
  expect_out_empty()
  if(NOT err MATCHES "^kavro-sp: [^\n]*\n$")
    fail("standard error is not one line beginning \"kavro-sp: \"")
  elseif(NOT err MATCHES "${regex}")
    fail("standard error does not match \"${regex}\"")
  endif()
endfunction()

# A usage error: exit status 2, nothing on standard output, a message (and
# a hint to --help) on standard error.
function(expect_usage_error)
  expect_rc(2)
  expect_out_empty()
  if(NOT err MATCHES "^kavro-sp: ")
    fail("standard error does not begin \"kavro-sp: \"")
  endif()
endfunction()

# A file as text (CR LF read as LF).
function(read_text path outvar)
  file(READ "${path}" contents)
  set(${outvar} "${contents}" PARENT_SCOPE)
endfunction()

# A file's bytes in hexadecimal, two lower-case digits each.
function(read_hex path outvar)
  file(READ "${path}" contents HEX)
  set(${outvar} "${contents}" PARENT_SCOPE)
endfunction()

# `hex` (bytes as read_hex gives them) is a settings line as the library
# builds it: "SP#", 544 upper-case digits ('0'..'9' are 30..39, 'A'..'F'
# 41..46), CR LF, 549 bytes in all.
function(expect_settings_line hex what)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  if(NOT bytes EQUAL 549)
    fail("${what} has ${bytes} bytes, not 549")
  elseif(NOT hex MATCHES "^535023(3[0-9]|4[1-6])+0d0a$")
    fail("${what} is not \"SP#\", 544 upper-case digits and CR LF")
  endif()
endfunction()

# No file but `expected` (a list of names) in WORK: no temporary file of a
# replacement may be left behind.
function(expect_work_files)
  file(GLOB present RELATIVE "${WORK}" "${WORK}/*" "${WORK}/.*")
  list(SORT present)
  set(wanted ${ARGN})
  list(SORT wanted)
  if(NOT "${present}" STREQUAL "${wanted}")
    fail("WORK holds [${present}], expected [${wanted}]")
  endif()
endfunction()

# --- reading the tool's answers -------------------------------------------

# Sets show_<key> in the caller for every "  key  value" line of `text`
# and show_keys to the keys in order.
function(parse_show text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(keys "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)(  +(.*))?$")
      list(APPEND keys "${CMAKE_MATCH_1}")
      set(show_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}" PARENT_SCOPE)
    endif()
  endforeach()
  set(show_keys "${keys}" PARENT_SCOPE)
endfunction()

# Sets json_<key> (the value) and json_type_<key> (NUMBER, STRING, ...) in
# the caller for every member of the JSON object `text`, and json_keys.
function(parse_json text)
  # A settings file holds the settings in its "settings" member.
  string(JSON settings ERROR_VARIABLE no_settings GET "${text}" settings)
  if(NOT no_settings)
    set(text "${settings}")
  endif()
  string(JSON count ERROR_VARIABLE error LENGTH "${text}")
  if(error)
    fail("the output is not JSON: ${error}")
    set(json_keys "" PARENT_SCOPE)
    return()
  endif()
  set(keys "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${text}" ${i})
    string(JSON value GET "${text}" "${key}")
    string(JSON type TYPE "${text}" "${key}")
    list(APPEND keys "${key}")
    set(json_${key} "${value}" PARENT_SCOPE)
    set(json_type_${key} "${type}" PARENT_SCOPE)
  endforeach()
  set(json_keys "${keys}" PARENT_SCOPE)
endfunction()

# Sets keys_list, and kind_/lowest_/highest_/offset_/width_<key> in the
# caller, from the output of "kavro-sp keys".
function(read_keys_table)
  run(keys)
  expect_rc(0)
  string(REPLACE "\n" ";" lines "${out}")
  set(keys "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)  +(.*[^ ])  +(-?[0-9]+)\\.\\.(-?[0-9]+)( bytes)?  +([0-9]+)  +([0-9]+)  +(.+)$")
      list(APPEND keys "${CMAKE_MATCH_1}")
      set(kind_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(lowest_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      set(highest_${CMAKE_MATCH_1} "${CMAKE_MATCH_4}" PARENT_SCOPE)
      set(offset_${CMAKE_MATCH_1} "${CMAKE_MATCH_6}" PARENT_SCOPE)
      set(width_${CMAKE_MATCH_1} "${CMAKE_MATCH_7}" PARENT_SCOPE)
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^key  +kind  +range  +offset  +width  +group$")
      fail("unexpected line in keys: \"${line}\"")
    endif()
  endforeach()
  set(keys_list "${keys}" PARENT_SCOPE)
endfunction()

# The zeroed record's line with `hex` (digit pairs) written over the record
# from byte `offset` on, without its line end.
function(line_with_bytes offset hex outvar)
  string(REPEAT "0" 544 digits)
  string(LENGTH "${hex}" length)
  math(EXPR at "2 * ${offset}")
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${digits}" 0 ${at} head)
  string(SUBSTRING "${digits}" ${after} -1 tail)
  set(${outvar} "SP#${head}${hex}${tail}" PARENT_SCOPE)
endfunction()

read_text("${EXAMPLE}" example_file)
string(SUBSTRING "${example_file}" 0 547 example_line)
read_hex("${EXAMPLE}" example_hex)

# --- the cases --------------------------------------------------------------

if(CASE STREQUAL "show_example")
  # The example device, every setting by group, against the reviewed text;
  # standard input, "-" and a file name give the same.
  read_text("${EXPECTED_DIR}/device-settings.txt" expected)
  string(REPLACE "\r\n" "\n" expected "${expected}")
  run(show "${EXAMPLE}")
  expect_rc(0)
  expect_err_empty()
  expect_out("${expected}")
  run(show - INPUT "${EXAMPLE}")
  expect_rc(0)
  expect_out("${expected}")
  run(show INPUT "${EXAMPLE}")
  expect_rc(0)
  expect_out("${expected}")

elseif(CASE STREQUAL "show_device_log")
  # A device log: other lines before, LF line ends, and a second, broken
  # settings line after; the first line beginning "SP#" counts.
  file(WRITE "${WORK}/device.log" "boot KAVRO-FM 2.4\r\nGPS: fix 3D, 9 satellites\r\n\r\n${example_line}\nSP#00\n")
  run(show "${EXAMPLE}")
  set(expected "${out}")
  run(show device.log)
  expect_rc(0)
  expect_err_empty()
  expect_out("${expected}")
  run(show INPUT "${WORK}/device.log")
  expect_rc(0)
  expect_out("${expected}")

elseif(CASE STREQUAL "show_json_parsed_back")
  # The JSON object parsed back: the same keys in the same order as the
  # text, numbers as numbers equal to the text's, texts as strings equal
  # to the text's.
  run(show --show-secrets "${EXAMPLE}")
  expect_rc(0)
  parse_show("${out}")
  run(show --json --show-secrets "${EXAMPLE}")
  expect_rc(0)
  expect_err_empty()
  parse_json("${out}")
  # CMake's parser sorts the members; their order is read off the text.
  string(FIND "${out}" "\"record_bytes\"" settings_end)
  string(SUBSTRING "${out}" 0 ${settings_end} settings_part)
  string(REGEX MATCHALL "\n    \"[^\"]+\": " members "${settings_part}")
  list(TRANSFORM members REPLACE "^\n    \"([^\"]+)\": $" "\\1")
  if(NOT members STREQUAL show_keys)
    fail("JSON members [${members}] are not the settings of show in its order [${show_keys}]")
  endif()
  set(sorted_show_keys ${show_keys})
  list(SORT sorted_show_keys)
  list(SORT json_keys)
  if(NOT json_keys STREQUAL sorted_show_keys)
    fail("JSON members [${json_keys}] are not the settings of show [${sorted_show_keys}]")
  endif()
  list(LENGTH json_keys count)
  if(NOT count EQUAL 34)
    fail("${count} JSON members, not 34")
  endif()
  foreach(key IN LISTS show_keys)
    if(json_type_${key} STREQUAL "NUMBER")
      # The text may add a unit or a reading of its own: "250 (thousandths)".
      string(REGEX REPLACE " \\(.*\\)$" "" number "${show_${key}}")
      if(NOT json_${key} STREQUAL number)
        fail("${key}: JSON ${json_${key}}, text ${show_${key}}")
      endif()
    elseif(json_type_${key} STREQUAL "STRING")
      if(NOT json_${key} STREQUAL show_${key})
        fail("${key}: JSON \"${json_${key}}\", text \"${show_${key}}\"")
      endif()
    else()
      fail("${key} is a JSON ${json_type_${key}}")
    endif()
  endforeach()
  if(NOT json_fftscale EQUAL 250 OR NOT show_fftscale STREQUAL "250 (thousandths)")
    fail("fftscale is not 250 thousandths, a scale of 0.25")
  endif()
  if(NOT json_wifi_password STREQUAL secret_example)
    fail("--show-secrets did not show wifi_password")
  endif()
  run(show --json "${EXAMPLE}")
  parse_json("${out}")
  string(REGEX REPLACE "[ \n]" "" masked_password "${json_wifi_password}")
  if(NOT masked_password STREQUAL "{\"masked\":true}")
    fail("wifi_password is \"${json_wifi_password}\" without --show-secrets")
  endif()

elseif(CASE STREQUAL "show_json_escapes")
  # pm_name holds bytes no terminal or JSON string may carry raw: control
  # characters, DEL, a byte above 127, a quote and a backslash; then a
  # full-width name with no NUL, before non-zero reserved bytes, which must
  # not leak into it.
  line_with_bytes(40 "017FE9225C410A" escapes_line)
  file(WRITE "${WORK}/escapes.sp" "${escapes_line}\r\n")
  run(show --json escapes.sp)
  expect_rc(0)
  if(out MATCHES "[^ -~\n]")
    fail("the JSON holds a byte that is not printable ASCII")
  endif()
  # In the written form set takes, inside a JSON string.
  string(FIND "${out}" "\"pm_name\": \"\\\\x01\\\\x7F\\\\xE9\\\"\\\\\\\\A\\\\x0A\"" at)
  if(at EQUAL -1)
    fail("pm_name is not written as \\\\x01\\\\x7F\\\\xE9\\\"\\\\\\\\A\\\\x0A")
  endif()
  parse_json("${out}")
  run(show escapes.sp)
  expect_rc(0)
  expect_out_has("  pm_name        \\x01\\x7F\\xE9\"\\\\A\\x0A\n")

  string(REPEAT "41" 20 full_name)
  line_with_bytes(40 "${full_name}42434445" full_line)
  file(WRITE "${WORK}/full.sp" "${full_line}\r\n")
  run(show --json full.sp)
  expect_rc(0)
  parse_json("${out}")
  if(NOT json_pm_name STREQUAL "AAAAAAAAAAAAAAAAAAAA")
    fail("a full-width pm_name reads as \"${json_pm_name}\"")
  endif()

elseif(CASE STREQUAL "set_round_trip")
  # Changes of every kind, in decimal and hex; the line goes to a file,
  # and showing that file gives the changes and nothing else changed.
  set(changes timezone=-5 year=0x7EB rtccadj=-3 fftscale=-1 wifibaudrate=4294967295 "pm_name=FM 0418"
              wifi_password=s3cr3t-pass mqtt_topic=)
  set(expect_timezone -5)
  set(expect_year 2027)
  set(expect_rtccadj 65533)
  set(expect_fftscale -1)
  set(expect_wifibaudrate 4294967295)
  set(expect_pm_name "FM 0418")
  set(expect_wifi_password s3cr3t-pass)
  set(expect_mqtt_topic "")
  set(changed timezone year rtccadj fftscale wifibaudrate pm_name wifi_password mqtt_topic)

  run(show --json --show-secrets "${EXAMPLE}")
  parse_json("${out}")
  foreach(key IN LISTS json_keys)
    set(before_${key} "${json_${key}}")
  endforeach()

  run(set "${EXAMPLE}" ${changes} -o changed.sp)
  expect_rc(0)
  expect_out_empty()
  expect_err_empty()
  read_hex("${WORK}/changed.sp" written)
  expect_settings_line("${written}" "changed.sp")

  run(show --json --show-secrets changed.sp)
  expect_rc(0)
  parse_json("${out}")
  foreach(key IN LISTS json_keys)
    if(key IN_LIST changed)
      set(wanted "${expect_${key}}")
    else()
      set(wanted "${before_${key}}")
    endif()
    if(NOT json_${key} STREQUAL wanted)
      fail("${key} reads \"${json_${key}}\" after set, expected \"${wanted}\"")
    endif()
  endforeach()
  run(show changed.sp)
  expect_out_has("  fftscale       -1 (thousandths)\n")

  # Standard output carries the same line, byte for byte, from a file,
  # from "-" and from standard input.
  run(set "${EXAMPLE}" ${changes} BINARY)
  expect_rc(0)
  if(NOT out STREQUAL written)
    fail("the line on standard output differs from the one written with -o")
  endif()
  run(set - ${changes} INPUT "${EXAMPLE}" BINARY)
  if(NOT out STREQUAL written)
    fail("set - gives another line")
  endif()
  run(set ${changes} INPUT "${EXAMPLE}" BINARY)
  if(NOT out STREQUAL written)
    fail("set from standard input gives another line")
  endif()

  # No change at all gives the example's own line back.
  run(set "${EXAMPLE}" BINARY)
  expect_rc(0)
  if(NOT out STREQUAL example_hex)
    fail("set without changes does not give the example line back")
  endif()

elseif(CASE STREQUAL "set_output_replaced_atomically")
  # -o replaces an existing file and leaves no temporary file beside it;
  # the input may be the output.
  file(WRITE "${WORK}/device.sp" "an older file that is longer than one settings line ${example_file}")
  run(set "${EXAMPLE}" year=2030 -o device.sp)
  expect_rc(0)
  expect_out_empty()
  read_hex("${WORK}/device.sp" first)
  expect_settings_line("${first}" "device.sp")
  run(set device.sp month=1 -o device.sp)
  expect_rc(0)
  run(show --json device.sp)
  parse_json("${out}")
  if(NOT json_year EQUAL 2030 OR NOT json_month EQUAL 1)
    fail("device.sp holds year ${json_year}, month ${json_month}, not 2030 and 1")
  endif()
  expect_work_files(empty device.sp)

elseif(CASE STREQUAL "new_from_zeroed_record")
  run(new BINARY)
  expect_rc(0)
  expect_err_empty()
  string(REPEAT "30" 544 zeros)
  if(NOT out STREQUAL "535023${zeros}0d0a")
    fail("new without changes is not the zeroed record's line")
  endif()

  run(new pm_name=FM-0001 ubloxbaudrate=0x2580 timezone=-1 -o new.sp)
  expect_rc(0)
  expect_out_empty()
  read_hex("${WORK}/new.sp" written_hex)
  expect_settings_line("${written_hex}" "new.sp")
  read_text("${WORK}/new.sp" written)
  run(show --json --show-secrets new.sp)
  parse_json("${out}")
  foreach(key IN LISTS json_keys)
    if(key STREQUAL "pm_name")
      set(wanted FM-0001)
    elseif(key STREQUAL "ubloxbaudrate")
      set(wanted 9600)
    elseif(key STREQUAL "timezone")
      set(wanted -1)
    elseif(json_type_${key} STREQUAL "STRING")
      set(wanted "")
    else()
      set(wanted 0)
    endif()
    if(NOT json_${key} STREQUAL wanted)
      fail("${key} is \"${json_${key}}\" in a new line, expected \"${wanted}\"")
    endif()
  endforeach()
  # The timezone byte is FF, the baud rate 80 25 00 00 low byte first.
  if(NOT written MATCHES "^SP#00FF000080250000")
    fail("new.sp does not begin SP#00FF000080250000")
  endif()

elseif(CASE STREQUAL "diff_same")
  # The same settings: the same file, and the same line in a device log.
  file(WRITE "${WORK}/device.log" "boot\n${example_line}\n")
  run(diff "${EXAMPLE}" "${EXAMPLE}")
  expect_rc(0)
  expect_out_empty()
  expect_err_empty()
  run(diff "${EXAMPLE}" device.log)
  expect_rc(0)
  expect_out_empty()
  run(diff - device.log INPUT "${EXAMPLE}")
  expect_rc(0)
  expect_out_empty()

elseif(CASE STREQUAL "diff_differ")
  run(set "${EXAMPLE}" month=1 pm_name=Renamed wifi_password=other-pass -o changed.sp)
  expect_rc(0)
  run(diff "${EXAMPLE}" changed.sp)
  expect_rc(1)
  expect_err_empty()
  # In show's order: pm_name is a device setting, month a clock one.
  expect_out("pm_name: \"KAVRO-FM-0417\" -> \"Renamed\"\nmonth: 12 -> 1\nwifi_password: ${mask} -> ${mask}\n")
  run(diff changed.sp "${EXAMPLE}")
  expect_rc(1)
  expect_out("pm_name: \"Renamed\" -> \"KAVRO-FM-0417\"\nmonth: 1 -> 12\nwifi_password: ${mask} -> ${mask}\n")
  run(diff --show-secrets "${EXAMPLE}" changed.sp)
  expect_rc(1)
  expect_out_has("wifi_password: \"${secret_example}\" -> \"other-pass\"\n")
  # Only the password differs: still a difference, still masked.
  run(set "${EXAMPLE}" wifi_password=other-pass -o password.sp)
  run(diff "${EXAMPLE}" password.sp)
  expect_rc(1)
  expect_out("wifi_password: ${mask} -> ${mask}\n")

elseif(CASE STREQUAL "keys_and_ranges")
  # Every key that show lists, with its place in the record; then every
  # range that keys states is the one set enforces, at both ends.
  read_keys_table()
  run(show "${EXAMPLE}")
  parse_show("${out}")
  if(NOT keys_list STREQUAL show_keys)
    fail("keys lists [${keys_list}], show [${show_keys}]")
  endif()
  # The fields do not overlap, stay inside the 272-byte record and leave
  # exactly the four reserved bytes unreached.
  set(covered 0)
  foreach(key IN LISTS keys_list)
    math(EXPR end "${offset_${key}} + ${width_${key}}")
    math(EXPR covered "${covered} + ${width_${key}}")
    if(end GREATER 272)
      fail("${key} ends at ${end}, beyond the record")
    endif()
    foreach(other IN LISTS keys_list)
      math(EXPR other_end "${offset_${other}} + ${width_${other}}")
      if(NOT other STREQUAL key AND offset_${other} LESS end AND offset_${key} LESS other_end)
        fail("${key} and ${other} overlap")
      endif()
    endforeach()
  endforeach()
  if(NOT covered EQUAL 268)
    fail("the fields cover ${covered} bytes, not 272 less the 4 reserved")
  endif()

  # All at their lowest, then all at their highest, in one line each.
  foreach(end lowest highest)
    set(changes "")
    foreach(key IN LISTS keys_list)
      if(kind_${key} MATCHES "^text")
        if(end STREQUAL "lowest")
          list(APPEND changes "${key}=")
        else()
          string(REPEAT "t" ${highest_${key}} text)
          list(APPEND changes "${key}=${text}")
        endif()
      else()
        list(APPEND changes "${key}=${${end}_${key}}")
      endif()
    endforeach()
    run(new ${changes} -o ${end}.sp)
    expect_rc(0)
    run(show --json --show-secrets ${end}.sp)
    parse_json("${out}")
    foreach(key IN LISTS keys_list)
      set(wanted "${${end}_${key}}")
      if(kind_${key} MATCHES "^text")
        string(LENGTH "${json_${key}}" length)
        set(got ${length})
        if(end STREQUAL "lowest")
          set(wanted 0)
        endif()
      elseif(kind_${key} STREQUAL "16-bit" AND wanted LESS 0)
        # A 16-bit pattern reads back unsigned.
        math(EXPR wanted "${wanted} + 65536")
        set(got "${json_${key}}")
      else()
        set(got "${json_${key}}")
      endif()
      if(NOT got STREQUAL wanted)
        fail("${key} at its ${end} reads back ${got}, expected ${wanted}")
      endif()
    endforeach()
  endforeach()

  # One beyond each end is refused, naming value, key and range, and
  # nothing is written.
  foreach(key IN LISTS keys_list)
    if(kind_${key} MATCHES "^text")
      math(EXPR too_long "${highest_${key}} + 1")
      string(REPEAT "t" ${too_long} text)
      run(new "${key}=${text}" -o refused.sp)
      expect_error(1 "${key} holds at most ${highest_${key}} bytes")
      continue()
    endif()
    math(EXPR below "${lowest_${key}} - 1")
    math(EXPR above "${highest_${key}} + 1")
    foreach(value ${below} ${above})
      run(new "${key}=${value}" -o refused.sp)
      expect_error(1 "value ${value} out of range for ${key} \\(${lowest_${key}}\\.\\.${highest_${key}}")
    endforeach()
  endforeach()
  expect_work_files(empty lowest.sp highest.sp)

elseif(CASE STREQUAL "errors")
  # Each fault, as a command that would write a file: the message names
  # the fault, the exit status is 1, and neither standard output nor the
  # file -o names has received anything.
  set(sentinel "the old contents of the output file\n")
  string(SUBSTRING "${example_line}" 0 546 short_line)
  string(SUBSTRING "${example_line}" 0 100 head)
  string(SUBSTRING "${example_line}" 101 -1 tail)
  file(WRITE "${WORK}/short.sp" "${short_line}\r\n")
  file(WRITE "${WORK}/long.sp" "${example_line}0\r\n")
  file(WRITE "${WORK}/digit.sp" "${head}G${tail}\r\n")
  file(WRITE "${WORK}/log.txt" "boot\r\nno settings today\r\n")
  set(rows
    "short.sp|year=1|the line has 546 characters where 547 are needed"
    "long.sp|year=1|the line has 548 characters where 547 are needed"
    "digit.sp|year=1|the character 'G' at position 100 .*is not a hexadecimal digit"
    "log.txt|year=1|no line beginning with \"SP#\""
    "empty|year=1|no line beginning with \"SP#\""
    "missing.sp|year=1|cannot open missing\\.sp"
    "${EXAMPLE}|wifi_nmae=x|unknown key \"wifi_nmae\" \\(did you mean \"wifi_name\"\\?"
    "${EXAMPLE}|Year=2030|unknown key \"Year\" \\(did you mean \"year\"\\?"
    "${EXAMPLE}|month=256|value 256 out of range for month \\(0\\.\\.255\\)"
    "${EXAMPLE}|month=0x100|value 0x100 out of range for month \\(0\\.\\.255\\)"
    "${EXAMPLE}|timezone=-129|value -129 out of range for timezone \\(-128\\.\\.127\\)"
    "${EXAMPLE}|fftscale=32768|value 32768 out of range for fftscale \\(-32768\\.\\.32767 thousandths\\)"
    "${EXAMPLE}|rtccadj=-32769|value -32769 out of range for rtccadj \\(-32768\\.\\.65535\\)"
    "${EXAMPLE}|wifibaudrate=4294967296|value 4294967296 out of range for wifibaudrate \\(0\\.\\.4294967295\\)"
    "${EXAMPLE}|year=12a|value \"12a\" for year is not a number"
    "${EXAMPLE}|year=|value \"\" for year is not a number"
    "${EXAMPLE}|pm_name=KAVRO-FM-0417-SPARE1|pm_name holds at most 19 bytes")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 input)
    list(GET fields 1 change)
    list(GET fields 2 regex)
    file(WRITE "${WORK}/out.sp" "${sentinel}")
    # The good change first: one bad value stops them all.
    run(set "${input}" month=7 "${change}" -o out.sp)
    expect_error(1 "${regex}")
    read_text("${WORK}/out.sp" after)
    if(NOT after STREQUAL sentinel)
      fail("out.sp was changed")
    endif()
    run(set "${input}" month=7 "${change}")
    expect_error(1 "${regex}")
  endforeach()

  # show and diff name the same faults.
  run(show short.sp)
  expect_error(1 "short\\.sp, line 1: the line has 546 characters where 547 are needed")
  run(show log.txt)
  expect_error(1 "log\\.txt: no line beginning with \"SP#\"")
  run(show)
  expect_error(1 "standard input: no line beginning with \"SP#\"")
  # diff keeps 1 for "they differ", so its errors exit 2, as diff's do.
  run(diff "${EXAMPLE}" digit.sp)
  expect_error(2 "digit\\.sp, line 1: the character 'G' at position 100")

  # An output that cannot be written: nothing appears anywhere.
  run(set "${EXAMPLE}" year=1 -o no-such-folder/out.sp)
  expect_error(1 "cannot write no-such-folder/out\\.sp")
  expect_work_files(empty short.sp long.sp digit.sp log.txt out.sp)

elseif(CASE STREQUAL "usage_errors")
  set(rows
    ""
    "frobnicate"
    "show|--bogus"
    "show|a.sp|b.sp"
    "set|EXAMPLE|year"
    "new|year"
    "diff|EXAMPLE"
    "diff|-|-"
    "keys|extra"
    "set|EXAMPLE|year=1|-o")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" arguments "${row}")
    list(TRANSFORM arguments REPLACE "^EXAMPLE$" "${EXAMPLE}")
    run(${arguments})
    expect_usage_error()
  endforeach()
  # A wrong command line writes nothing either.
  set(sentinel "the old contents of the output file\n")
  file(WRITE "${WORK}/out.sp" "${sentinel}")
  run(set "${EXAMPLE}" year=1 stray -o out.sp)
  expect_usage_error()
  run(new year=1 --bogus -o out.sp)
  expect_usage_error()
  read_text("${WORK}/out.sp" after)
  if(NOT after STREQUAL sentinel)
    fail("out.sp was changed")
  endif()
  expect_work_files(empty out.sp)

elseif(CASE STREQUAL "secrets_masked")
  # Masked in text, JSON and diff; shown on request; an empty one empty.
  run(show "${EXAMPLE}")
  expect_out_has("  wifi_password  ${mask}\n")
  expect_out_lacks("${secret_example}")
  run(show --json "${EXAMPLE}")
  expect_out_has("\"wifi_password\": {\n      \"masked\": true\n    }")
  expect_out_lacks("${secret_example}")
  run(show --show-secrets "${EXAMPLE}")
  expect_out_has("  wifi_password  ${secret_example}\n")
  run(set "${EXAMPLE}" wifi_password= -o open.sp)
  expect_rc(0)
  run(show open.sp)
  expect_out_has("\n  wifi_password\n")
  expect_out_lacks("${mask}")
  run(show --json open.sp)
  expect_out_has("\"wifi_password\": \"\"")
  run(diff "${EXAMPLE}" open.sp)
  expect_out("wifi_password: ${mask} -> \"\"\n")

  # Never on standard error, however the command fails.
  set(secret "Pa55-Site-Secret")
  set(rows
    "set|EXAMPLE|wifi_password=${secret}|wifi_nmae=x"
    "set|EXAMPLE|wifi_password=${secret}|month=999"
    "set|EXAMPLE|wifi_password=${secret}-too-long-for-it"
    "set|EXAMPLE|wifi_password=${secret}|--bogus"
    "set|EXAMPLE|wifi_password|${secret}"
    "set|EXAMPLE|wifi_password=${secret}|-o|no-such-folder/x.sp"
    "new|wifi_password=${secret}|year"
    "new|wifi_password=${secret}|${secret}"
    "new|wifi_password=${secret}|-o"
    "show|wifi_password=${secret}"
    "diff|wifi_password=${secret}|EXAMPLE")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" arguments "${row}")
    list(TRANSFORM arguments REPLACE "^EXAMPLE$" "${EXAMPLE}")
    run(${arguments})
    if(rc EQUAL 0)
      fail("did not fail")
    endif()
    expect_err_lacks("${secret}")
    expect_err_lacks("Pa55")
  endforeach()
  # And the example's own password stays out of every error about its line.
  string(SUBSTRING "${example_line}" 0 540 cut)
  file(WRITE "${WORK}/cut.sp" "${cut}\r\n")
  run(show --show-secrets cut.sp)
  expect_rc(1)
  expect_err_lacks("${secret_example}")

elseif(CASE STREQUAL "help_and_version")
  run(--help)
  expect_rc(0)
  foreach(command show set new diff keys)
    expect_out_has("${command}")
  endforeach()
  foreach(command show set new diff keys)
    run(${command} --help)
    expect_rc(0)
    expect_err_empty()
    expect_out_has("${command}")
  endforeach()
  run(show --help)
  expect_out_has("--json")
  expect_out_has("--show-secrets")
  run(set --help)
  expect_out_has("-o")
  run(--version)
  expect_rc(0)
  expect_out_has("kavro-sp ${VERSION}\n")
  expect_out_has("KAVRO_USBinterface ${VERSION}\n")

else()
  message(FATAL_ERROR "tool_test.cmake: no case named \"${CASE}\"")
endif()
