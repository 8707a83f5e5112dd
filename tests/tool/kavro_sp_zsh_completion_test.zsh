# kavro-sp's zsh completion, run as zsh's completion system runs it: the
# function autoloaded from its folder, `words` and CURRENT set as zsh sets
# them for a command line (one word a shell word), PREFIX the part of the
# current word before the cursor, and the system's own functions stood in
# for: compadd, _files, _describe and compset note what they were given and
# match it against PREFIX as zsh would.
#
#   zsh -f kavro_sp_zsh_completion_test.zsh KAVRO_SP COMPLETION_FOLDER WORK_FOLDER
#
# The work folder, the test's own, holds files and a folder, so that a place
# that offers files shows them and a place that must not cannot hide it.
emulate -R zsh
setopt extended_glob

program=$1
completion_folder=$2
work=$3

rm -rf $work
mkdir -p $work/bin $work/files/logs
# kavro-sp by its name on PATH, as a user's shell finds it.
ln -s $program $work/bin/kavro-sp
path=($work/bin $path)
cd $work/files || exit 1
touch line.sp other.sp

# Two USB devices of one model in a tree laid out as sysfs and /dev are,
# which kavro-sp lists in place of the machine's ports (KAVRO_SYSFS_ROOT,
# there for tests): each has a path and a usb: selector to offer.
tree=$work/tree
for n in 0 1; do
  usb=$tree/sys/devices/usb1/1-$n
  mkdir -p $usb/1-$n:1.0/ttyUSB$n $tree/sys/class/tty/ttyUSB$n $tree/dev
  print 0403 >$usb/idVendor
  print 6001 >$usb/idProduct
  print KV000$(( n + 1 )) >$usb/serial
  ln -s ../../../devices/usb1/1-$n/1-$n:1.0/ttyUSB$n $tree/sys/class/tty/ttyUSB$n/device
  touch $tree/dev/ttyUSB$n
done
export KAVRO_SYSFS_ROOT=$tree

typeset -a offered
IPREFIX="" SUFFIX=""

# compadd [-S SUFFIX] [-a] WORDS...: the words that match PREFIX, each with
# its suffix; -a names arrays that hold the words.
compadd() {
  local suffix="" arrays=0 word
  local -a candidates
  while (( $# )); do
    case $1 in
      -S) suffix=$2; shift 2 ;;
      -a) arrays=1; shift ;;
      --) shift; break ;;
      -*) shift ;;
      *) break ;;
    esac
  done
  if (( arrays )); then
    for word in "$@"; do candidates+=("${(@P)word}"); done
  else
    candidates=("$@")
  fi
  for word in $candidates; do
    [[ $word == ${PREFIX}* ]] && offered+=("$word$suffix")
  done
}

# _files: the files and folders that match PREFIX, a folder with its "/".
_files() {
  local name
  for name in ${PREFIX}*(N); do
    [[ -d $name ]] && name+=/
    offered+=($name)
  done
}

# _describe [-t TAG] DESCRIPTION ARRAY: the names of ARRAY's "name:text"
# entries.
_describe() {
  [[ $1 == -t ]] && shift 2
  local entry
  for entry in ${(P)2}; do
    [[ ${entry%%:*} == ${PREFIX}* ]] && offered+=(${entry%%:*})
  done
}

# compset -P PATTERN: moves the part of PREFIX that PATTERN matches to
# IPREFIX.
compset() {
  [[ $1 == -P ]] || return 1
  local taken=${(M)PREFIX##$~2}
  [[ -n $taken ]] || return 1
  IPREFIX+=$taken
  PREFIX=${PREFIX#$taken}
}

fpath=($completion_folder $fpath)
autoload -Uz _kavro-sp

# Completes the command line $1 with the cursor at its end.
complete_line() {
  local line=$1
  words=(${(z)line})
  [[ $line == *' ' ]] && words+=("")
  CURRENT=${#words}
  PREFIX=${words[CURRENT]}
  IPREFIX=""
  offered=()
  _kavro-sp
}

failures=0
checked=0

# expect LINE WORD...: completing LINE offers exactly these words.
expect() {
  local line=$1
  shift
  complete_line $line
  local -a got wanted
  got=(${(o)offered})
  wanted=(${(o)argv})
  (( checked++ ))
  if [[ ${(j: :)got} != ${(j: :)wanted} ]]; then
    (( failures++ ))
    print -r -- "FAILED: \"$line\""
    print -r -- "  expected: ${(j: :)wanted}"
    print -r -- "  offered:  ${(j: :)got}"
  fi
}

# What the program itself says, each read another way than the completion
# reads it: the keys from the JSON list, the ports from the text one.
keys=(${(f)"$(kavro-sp keys --json | sed -n 's/^ *"key": "\(.*\)",$/\1/p')"})
ports=(${(f)"$(kavro-sp ports | awk '/^no serial ports found$/ { next } /^  --port / { print $2; next } { print $1 }')"})
if (( ${#ports} != 4 )); then
  print "FAILED: kavro-sp ports listed ${#ports} paths and selectors in the test's tree, not 4: $ports"
  exit 1
fi
if (( ${#keys} != 34 )); then
  print "FAILED: kavro-sp keys --json gave ${#keys} keys, not 34"
  exit 1
fi
changes=(${^keys}=)
command_names=(show set new get diff keys schema help ports read write backups restore)
rates=(1200 2400 4800 9600 19200 38400 57600 115200 230400 460800 921600)

# The command, and the tool's own options.
expect "kavro-sp " $command_names
expect "kavro-sp re" read restore
expect "kavro-sp --v" --version

# Keys for a change, "=" and all, the value typed right behind it.
expect "kavro-sp set line.sp wifi_n" wifi_name=
expect "kavro-sp new wifi_p" wifi_password=
expect "kavro-sp set wifi_" wifi_name= wifi_password= wifi_update=
expect "kavro-sp set line.sp wifi_name=Si"
# set's first word is its line or a change; --port stands in place of it.
expect "kavro-sp set l" line.sp logs/
expect "kavro-sp set line.sp l"
expect "kavro-sp set --port /dev/ttyUSB0 " $changes
# get's first word is its line or a key; keys only after it.
expect "kavro-sp get mqtt_h" mqtt_host
expect "kavro-sp get line.sp " $keys

# Files only where the command takes one, and none once it has them.
expect "kavro-sp show " line.sp logs/ other.sp
expect "kavro-sp show line.sp "
expect "kavro-sp diff line.sp " line.sp logs/ other.sp
expect "kavro-sp diff line.sp other.sp "
expect "kavro-sp write line.sp "
expect "kavro-sp restore line.sp "
expect "kavro-sp show --port /dev/ttyUSB0 "
expect "kavro-sp help re" read restore
expect "kavro-sp help show "

# Option values.
expect "kavro-sp read --baud 11" 115200
expect "kavro-sp read --baud " $rates
expect "kavro-sp read --dtr o" on off
expect "kavro-sp write --rts " on off
expect "kavro-sp read --dtr=o" on off
expect "kavro-sp read --timeout "
expect "kavro-sp read -o l" line.sp logs/
# The ports kavro-sp lists, and neither files nor keys.
expect "kavro-sp show --port " $ports
expect "kavro-sp set --port " $ports
expect "kavro-sp set --port usb:KV0001 --port " $ports
expect "kavro-sp set --port usb:" usb:KV0001 usb:KV0002
expect "kavro-sp show --all --port usb:KV0002 "
# --wait takes its SECONDS after "=" only: the next word is no value of it.
expect "kavro-sp set --port usb:KV0001 --wait " $changes
expect "kavro-sp set --each l" line.sp logs/

# Options.
expect "kavro-sp diff --q" --quiet
expect "kavro-sp read --t" --timeout --trace
expect "kavro-sp set --e" --each --except
expect "kavro-sp set --dr" --dry-run
expect "kavro-sp set --st" --stop-on-error
expect "kavro-sp show --a" --all
expect "kavro-sp read --j" --json

if (( failures > 0 )); then
  print "$failures of $checked completions failed"
  exit 1
fi
print "all $checked completions offered what they should"
# A failure leaves the folder to look at.
cd $work/.. && rm -rf $work
