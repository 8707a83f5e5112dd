# Builds kavro-sp(1) from the tool's own help, so that the page never says
# other than the program: help2man turns "kavro-sp --help" into the page,
# and the include file made here adds each command's help, the key
# reference from "kavro-sp keys --json", and the sections a manual has that
# a help does not (exit status, port permissions, environment, files).
#
#   cmake -DKAVRO_SP=path -DHELP2MAN=path -DWORK=dir -DOUTPUT=kavro-sp.1
#         -DCOLUMNS=n -DDOCDIR=share/doc/... -P manual_page.cmake
#
# COLUMNS is the width the commands' help is laid out for: man indents a
# section's text by 7 columns, and the help is shown there as it is, so
# that 7 + COLUMNS stays within man's 78 columns of an 80-column terminal.
# DOCDIR is where the key reference keys.txt is installed, under the prefix.
cmake_minimum_required(VERSION 3.25)

# Every run of the tool, help2man's own among them, lays its help out for
# the page.
set(ENV{COLUMNS} "${COLUMNS}")

function(run_tool variable)
  execute_process(COMMAND "${KAVRO_SP}" ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kavro-sp ${ARGN} failed (${status})")
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Text for roff: its escape character, a minus that must stay a minus (an
# option, a command line) and control lines defused.
function(roff_escaped variable text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is, line for line.
function(preformatted variable text)
  roff_escaped(text "${text}")
  set(${variable} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

run_tool(tool_help --help)
# The commands, as the tool's help lists them under "Subcommands:"; the
# lines of a wrapped description start with blanks only.
string(REGEX MATCH "\nSubcommands:\n(([ ]+[^\n]*\n)+)" block "${tool_help}")
string(REGEX MATCHALL "\n  [a-z]+ " names "\n${CMAKE_MATCH_1}")
list(TRANSFORM names STRIP)
if(NOT names)
  message(FATAL_ERROR "no commands found in kavro-sp --help")
endif()

# The examples as the help lays them out, one command a line; help2man would
# run them together into one paragraph.
string(REGEX MATCH "\nExamples:\n(([ ]+[^\n]*\n)+)" block "${tool_help}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no examples found in kavro-sp --help")
endif()
preformatted(examples_body "${CMAKE_MATCH_1}")

# Left-aligned and unhyphenated: the page is full of options, paths and
# keys, which neither a hyphen nor widened blanks should break up.
set(include "[DESCRIPTION]\n.nh\n.ad l\n")
string(APPEND include "[=EXAMPLES]\n${examples_body}")

string(APPEND include "[COMMANDS]\n"
                      "Each command's help, as \\fBkavro\\-sp help\\fR \\fICOMMAND\\fR prints it.\n")
foreach(name IN LISTS names)
  run_tool(command_help help ${name})
  preformatted(body "${command_help}")
  string(APPEND include ".SS ${name}\n${body}")
endforeach()

string(APPEND include [=[
[EXIT STATUS]
.TP
.B 0
Success. For \fBdiff\fR: the two records are the same.
.TP
.B 1
An error, said on standard error. For \fBdiff\fR: the two records differ.
.TP
.B 2
A wrong command line (an unknown command or option, a value of the wrong
form). For \fBdiff\fR also an error, since 1 says that the records differ,
as \fBdiff\fR(1) has it.
.TP
.B 3
A write to the device declined at the question (\fBset \-\-port\fR,
\fBrestore\fR): nothing was sent.
.TP
.B 11 to 99
A batch of devices (\fB\-\-port\fR given more than once, \fB\-\-all\fR or
\fB\-\-each\fR) in which some devices failed: 10 plus their number, at most
99. The table at the end, and standard error, say which.
[PORT PERMISSIONS]
On Linux a serial port is a device file such as \fI/dev/ttyUSB0\fR or
\fI/dev/ttyACM0\fR, owned by root and by a group whose members may open it:
\fBdialout\fR on Debian, Ubuntu and Fedora, \fBuucp\fR on Arch Linux and some
others.
\fBls \-l /dev/ttyUSB0\fR shows the group.
A user not in it is told "permission denied" with the group's name; joining
it takes
.PP
.nf
    sudo usermod \-aG dialout "$USER"
.fi
.PP
(with the group the message names) and a new login.
.PP
A port that belongs to the group root is no group to join: a udev rule must
give it to one.
\fBkavro\-sp ports\fR lists each port's path, its USB vendor:product id,
manufacturer, product and serial number, and its stable name under
\fI/dev/serial/by\-id/\fR; the ids go into the rule, a file such as
\fI/etc/udev/rules.d/70\-kavro.rules\fR:
.PP
.nf
    SUBSYSTEM=="tty", ATTRS{idVendor}=="VVVV", \e
        ATTRS{idProduct}=="PPPP", GROUP="dialout", MODE="0660"
.fi
.PP
where the port's line in \fBkavro\-sp ports\fR reads "USB VVVV:PPPP".
\fBsudo udevadm control \-\-reload\fR, and the device plugged in again, give
the port to the group.
.PP
\fBkavro\-sp ports\fR opens no port, so it lists ports the user may not open.
The \fI/dev/serial/by\-id/\fR name stays the same when the device is plugged
in again, where \fI/dev/ttyUSB0\fR may become \fI/dev/ttyUSB1\fR; \fB\-\-port\fR
and \fBKAVRO_PORT\fR take either, or the device by its USB identity:
\fBusb:\fR\fISERIAL\fR (its USB serial number) or \fBusb:\fR\fIVID\fR\fB:\fR\fIPID\fR
(taken when exactly one port matches), which \fBkavro\-sp ports\fR shows for
each port.
On Windows a port is \fBCOM3\fR and the like, and any user may open one that
no other program holds; a \fBusb:\fR selector is matched against the USB ids
and serial number Windows gives the port's device.
]=])

# The key reference, from the list the program itself holds: a paragraph
# per key, under its group, its description as the key table words it.
run_tool(keys_json keys --json)
string(JSON key_count LENGTH "${keys_json}" keys)
string(APPEND include "[KEY REFERENCE]\n"
                      "Every key a settings line holds, by group, as \\fBkavro\\-sp keys\\fR lists them: what it "
                      "holds, in the words of the device's documentation, its kind and the range kavro\\-sp "
                      "accepts, and its offset and width in bytes of the 272\\-byte record.\n")
set(group "")
math(EXPR last "${key_count} - 1")
foreach(index RANGE ${last})
  foreach(field key kind group offset width description)
    string(JSON ${field}_value GET "${keys_json}" keys ${index} ${field})
  endforeach()
  if(kind_value MATCHES "^text")
    string(JSON longest GET "${keys_json}" keys ${index} longest_bytes)
    set(range "0..${longest} bytes")
  else()
    string(JSON lowest GET "${keys_json}" keys ${index} lowest)
    string(JSON highest GET "${keys_json}" keys ${index} highest)
    set(range "${lowest}..${highest}")
  endif()
  if(NOT group_value STREQUAL group)
    set(group "${group_value}")
    string(APPEND include ".SS \"${group}\"\n")
  endif()
  roff_escaped(description "${description_value}")
  roff_escaped(layout "${kind_value}, ${range}; offset ${offset_value}, width ${width_value}")
  roff_escaped(key_name "${key_value}")
  string(APPEND include ".TP 15\n.B ${key_name}\n${description}\n.br\n${layout}\n")
endforeach()

string(APPEND include "[ENVIRONMENT]
.TP
.B KAVRO_PORT
The device's port for \\fBread\\fR, \\fBwrite\\fR and \\fBrestore\\fR when
\\fB\\-\\-port\\fR is not given: a path, a COM name or a \\fBusb:\\fR selector, as
\\fB\\-\\-port\\fR takes them. Without either, the one USB serial port present
is taken; with none or several, kavro\\-sp lists them and stops.
.TP
.B KAVRO_SYSFS_ROOT
For tests, on Linux: the ports are listed from \\fI$KAVRO_SYSFS_ROOT/sys\\fR and
\\fI$KAVRO_SYSFS_ROOT/dev\\fR instead of \\fI/sys\\fR and \\fI/dev\\fR, a tree
such as \\fBkavro\\-device\\-sim \\-\\-sysfs\\-root\\fR makes.
.TP
.B KAVRO_BAUD
The line's rate in baud when \\fB\\-\\-baud\\fR is not given (else 115200); one of
the rates \\fB\\-\\-baud\\fR lists.
.TP
.B KAVRO_REQUEST
The text sent to have the device send its line, when \\fB\\-\\-request\\fR is not
given (else none); written as \\fB\\-\\-request\\fR takes it.
.TP
.B KAVRO_BACKUPS
The folder of the backups, in place of the one below (see \\fBFILES\\fR).
.TP
.B XDG_STATE_HOME
The backups are kept in \\fI$XDG_STATE_HOME/kavro\\-sp/backups\\fR; when it is not
set, in \\fI~/.local/state/kavro\\-sp/backups\\fR.
.TP
.B LOCALAPPDATA
On Windows, the backups are kept in \\fI%LOCALAPPDATA%\\ekavro\\-sp\\ebackups\\fR.
.TP
.B COLUMNS
The width help is laid out for. Without it, the terminal's width when
standard output is a terminal, else 80 columns.
[FILES]
.TP
.I BACKUPS/DEVICE\\-YYYYMMDDTHHMMSSZ.sp
The line the device held before a write to it (\\fBset \\-\\-port\\fR,
\\fBwrite\\fR, \\fBrestore\\fR), saved before anything was sent. The time is
UTC; a second write within the same second adds \\-2, \\-3 and so on.
\\fIDEVICE\\fR is the device's USB serial number where the system knows it,
else its pm_name, else the port's name.
.TP
.I BACKUPS/DEVICE\\-YYYYMMDDTHHMMSSZ.written.sp
The line that write sent.
.PP
\\fIBACKUPS\\fR is the folder \\fBKAVRO_BACKUPS\\fR names, else
\\fI$XDG_STATE_HOME/kavro\\-sp/backups\\fR, else
\\fI~/.local/state/kavro\\-sp/backups\\fR; on Windows
\\fI%LOCALAPPDATA%\\ekavro\\-sp\\ebackups\\fR.
It and its files are readable by their owner alone: a settings line carries
the Wi\\-Fi password.
\\fBkavro\\-sp backups\\fR lists the backups with what each write changed;
\\fBkavro\\-sp restore\\fR \\fIBACKUP\\fR writes one back.
\\fB\\-\\-no\\-backup\\fR writes without one.
.TP
.I ${DOCDIR}/keys.txt
The key reference, as \\fBkavro\\-sp keys\\fR prints it, installed under the
installation's prefix with the library's documentation.
[SEE ALSO]
\\fBudev\\fR(7), \\fBusermod\\fR(8), \\fBdiff\\fR(1)
")
file(WRITE "${WORK}/kavro-sp.h2m" "${include}")

execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr
                        "--name=read, change and compare the settings line of a KAVRO field measuring device"
                        "--include=${WORK}/kavro-sp.h2m" "--output=${OUTPUT}" "${KAVRO_SP}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
