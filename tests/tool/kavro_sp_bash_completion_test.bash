# kavro-sp's bash completion, run as bash runs it: the script sourced into a
# bare shell (bash --norc --noprofile), the command line split into
# COMP_WORDS as bash splits it (at blanks, and around "=" and ":"), _kavro_sp called,
# and COMPREPLY held against what the command line should offer.
#
#   bash --norc --noprofile kavro_sp_bash_completion_test.bash KAVRO_SP COMPLETION WORK_FOLDER
#
# The work folder, the test's own, holds files and a folder, so that a place
# that offers files shows them and a place that must not cannot hide it.
set -u

program=$1
completion=$2
work=$3

rm -rf "$work"
mkdir -p "$work/bin" "$work/files/logs"
# kavro-sp by its name on PATH, as a user's shell finds it.
ln -s "$program" "$work/bin/kavro-sp"
PATH=$work/bin:$PATH
cd "$work/files" || exit 1
touch line.sp other.sp

# Two USB devices of one model in a tree laid out as sysfs and /dev are,
# which kavro-sp lists in place of the machine's ports (KAVRO_SYSFS_ROOT,
# there for tests): each has a path and a usb: selector to offer.
tree=$work/tree
for n in 0 1; do
  usb=$tree/sys/devices/usb1/1-$n
  mkdir -p "$usb/1-$n:1.0/ttyUSB$n" "$tree/sys/class/tty/ttyUSB$n" "$tree/dev"
  echo 0403 >"$usb/idVendor"
  echo 6001 >"$usb/idProduct"
  echo "KV000$((n + 1))" >"$usb/serial"
  ln -s "../../../devices/usb1/1-$n/1-$n:1.0/ttyUSB$n" "$tree/sys/class/tty/ttyUSB$n/device"
  touch "$tree/dev/ttyUSB$n"
done
export KAVRO_SYSFS_ROOT=$tree

source "$completion"

# compopt answers only inside a completion readline started; here it notes
# what it was asked.
compopt_calls=()
compopt() { compopt_calls+=("$*"); }

# Completes the command line $1 with the cursor at its end.
complete_line() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  local split=${line//=/ = }
  read -ra COMP_WORDS <<<"${split//:/ : }"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  compopt_calls=()
  _kavro_sp kavro-sp "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
}

sorted() { printf '%s\n' "$@" | LC_ALL=C sort | sed '/^$/d'; }

failures=0
checked=0

# expect LINE WORD...: completing LINE offers exactly these words.
expect() {
  local line=$1
  shift
  complete_line "$line"
  local got wanted
  got=$(sorted "${COMPREPLY[@]}")
  wanted=$(sorted "$@")
  checked=$((checked + 1))
  if [[ $got != "$wanted" ]]; then
    failures=$((failures + 1))
    printf 'FAILED: "%s"\n  expected: %s\n  offered:  %s\n' "$line" "$(echo $wanted)" "$(echo $got)"
  fi
}

# expect_option LINE OPTION: completing LINE set "compopt OPTION".
expect_option() {
  complete_line "$1"
  checked=$((checked + 1))
  local call
  for call in "${compopt_calls[@]}"; do [[ $call == "$2" ]] && return; done
  failures=$((failures + 1))
  printf 'FAILED: "%s" did not set compopt %s (it set: %s)\n' "$1" "$2" "${compopt_calls[*]}"
}

# expect_no_option LINE OPTION: completing LINE did not set "compopt OPTION".
expect_no_option() {
  complete_line "$1"
  checked=$((checked + 1))
  local call
  for call in "${compopt_calls[@]}"; do
    if [[ $call == "$2" ]]; then
      failures=$((failures + 1))
      printf 'FAILED: "%s" set compopt %s\n' "$1" "$2"
    fi
  done
}

# What the program itself says, each read another way than the completion
# reads it: the keys from the JSON list, the ports from the text one.
mapfile -t keys < <(kavro-sp keys --json | sed -n 's/^ *"key": "\(.*\)",$/\1/p')
mapfile -t ports < <(kavro-sp ports | awk '/^no serial ports found$/ { next } /^  --port / { print $2; next } /^  / { print $1; next } { print $1 }')
if ((${#ports[@]} != 4)); then
  echo "FAILED: kavro-sp ports listed ${#ports[@]} paths and selectors in the test's tree, not 4: ${ports[*]}"
  exit 1
fi
if ((${#keys[@]} != 34)); then
  echo "FAILED: kavro-sp keys --json gave ${#keys[@]} keys, not 34"
  exit 1
fi
changes=("${keys[@]/%/=}")
commands=(show set new get diff keys schema help ports read write backups restore)
rates=(1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 921600)

# Readline quotes what it offers as file names: an "=" would come out as
# "\=". So the completion is registered without -o filenames, and asks for it
# only where it offers nothing but files.
checked=$((checked + 1))
if [[ $(complete -p kavro-sp) == *"-o filenames"* ]]; then
  failures=$((failures + 1))
  echo "FAILED: kavro-sp's completion is registered with -o filenames: $(complete -p kavro-sp)"
fi

# The command, and the tool's own options.
expect "kavro-sp " "${commands[@]}" --help --version
expect "kavro-sp re" read restore
expect "kavro-sp ba" backups
expect "kavro-sp --v" --version

# Keys for a change, with their "=" as it is and no blank behind it.
expect "kavro-sp set line.sp wifi_n" wifi_name=
expect_option "kavro-sp set line.sp wifi_n" "-o nospace"
expect_no_option "kavro-sp set line.sp wifi_n" "-o filenames"
expect "kavro-sp new wifi_p" wifi_password=
expect "kavro-sp set wifi_" wifi_name= wifi_password= wifi_update=
expect "kavro-sp new pm_name=FM-0001 " "${changes[@]}"
expect "kavro-sp set line.sp timezone=-5 mqtt_p" mqtt_port=
expect "kavro-sp set line.sp wifi_name=Si"
# set's first word is its line or a change; --port stands in place of it.
expect "kavro-sp set li" line.sp
expect "kavro-sp set l" line.sp logs
expect "kavro-sp set " "${changes[@]}" line.sp logs/ other.sp
expect "kavro-sp set line.sp li"
expect "kavro-sp set --port /dev/ttyUSB0 " "${changes[@]}"
# get's first word is its line or a key; keys only after it.
expect "kavro-sp get mqtt_h" mqtt_host
expect "kavro-sp get line.sp " "${keys[@]}"
expect "kavro-sp get line.sp wifi_name " "${keys[@]}"

# Files only where the command takes one, and none once it has them; where
# only files are offered, readline quotes them and marks the folders.
expect "kavro-sp show " line.sp logs other.sp
expect_option "kavro-sp show " "-o filenames"
expect "kavro-sp show line.sp "
expect "kavro-sp show --json line.sp "
expect "kavro-sp diff line.sp " line.sp logs other.sp
expect "kavro-sp diff line.sp other.sp "
expect "kavro-sp write line.sp "
expect "kavro-sp write --port /dev/ttyUSB0 o" other.sp
expect "kavro-sp restore line.sp "
expect "kavro-sp show --port /dev/ttyUSB0 "
expect "kavro-sp keys "
expect "kavro-sp help show "
expect "kavro-sp help re" read restore

# Option values.
expect "kavro-sp read --baud 11" 115200
expect "kavro-sp read --baud " "${rates[@]}"
expect "kavro-sp show --baud 9" 9600 921600
expect "kavro-sp read --dtr o" on off
expect "kavro-sp write --rts " on off
expect "kavro-sp read --dtr=o" on off
expect "kavro-sp read --timeout "
expect "kavro-sp read --request "
expect "kavro-sp read -o l" line.sp logs
expect "kavro-sp set --from o" other.sp
# The ports kavro-sp lists, and neither files nor keys.
expect "kavro-sp show --port " "${ports[@]}"
expect "kavro-sp set --port " "${ports[@]}"
expect "kavro-sp read --port " "${ports[@]}"
expect "kavro-sp set line.sp --port " "${ports[@]}"
expect "kavro-sp set --port usb:KV0001 --port " "${ports[@]}"
# A selector is broken at its ":" as bash breaks words: only what follows
# the last ":" is offered, for readline to put there.
expect "kavro-sp set --port usb:" KV0001 KV0002
expect "kavro-sp show --all --port usb:KV0002 " 
# --wait takes its SECONDS after "=" only: the next word is no value of it.
expect "kavro-sp set --port usb:KV0001 --wait " "${changes[@]}"
expect "kavro-sp read --wait=1"
expect "kavro-sp set --each l" line.sp logs
expect "kavro-sp set --only "

# Options.
expect "kavro-sp diff --q" --quiet
expect "kavro-sp read --t" --timeout --trace
expect "kavro-sp set --wifi" --wifi-password-stdin
expect "kavro-sp set --e" --each --except
expect "kavro-sp set --dr" --dry-run
expect "kavro-sp set --st" --stop-on-error
expect "kavro-sp show --a" --all
expect "kavro-sp read --j" --json
expect "kavro-sp set --wa" --wait
# After "--", a word that starts with "-" is a file.
expect "kavro-sp show -- -"

if ((failures > 0)); then
  echo "$failures of $checked completions failed"
  exit 1
fi
echo "all $checked completions offered what they should"
# A failure leaves the folder to look at.
cd "$work/.." && rm -rf "$work"
