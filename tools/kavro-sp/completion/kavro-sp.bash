# bash completion for kavro-sp. What it offers is read from kavro-sp itself,
# so this file never falls behind the program it completes: the commands
# and each command's options from its help (what an option takes from the
# word beside its name: on|off, PORT, OUT), the arguments from the command's
# usage line, the baud rates from --baud's help, the keys from "kavro-sp
# keys" and the ports from "kavro-sp ports".

# The help of kavro-sp or of command $2, one line per option: laid out this
# wide, no description is wrapped.
_kavro_sp_help() {
  COLUMNS=100000 "$1" help ${2:+"$2"} 2>/dev/null
}

_kavro_sp_commands() {
  _kavro_sp_help "$1" | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# "NAMES[ TAKES]" for each option of command $2: "-o,--output OUT",
# "--json", "--port PORT" (given more than once: "--port PORT ..."),
# "--wait [=SECONDS]" (a value only after "=").
_kavro_sp_options() {
  _kavro_sp_help "$1" "$2" |
    sed -n '/^Options:$/,/^$/s/^  \(-[^ ]*\)\( [^ ][^ ]*\)\{0,1\}\( \.\.\.\)\{0,1\}\(  .*\)\{0,1\}$/\1\2/p'
}

# The arguments of command $2 as its usage line names them: "FILE",
# "KEY=VALUE...".
_kavro_sp_arguments() {
  _kavro_sp_help "$1" "$2" | sed -n 's/^Usage: [^ ]* [^ ]* \[OPTIONS\]//p' | tr -d '[]'
}

_kavro_sp_keys() {
  "$1" keys 2>/dev/null | sed -n '2,$s/^\([^ ]*\) .*/\1/p'
}

# The ports present: each one's path, on Linux its /dev/serial/by-id/ name,
# and the usb: selector that names it by its device.
_kavro_sp_ports() {
  "$1" ports --json 2>/dev/null |
    sed -n -e 's/^ *"path": "\(.*\)",\{0,1\}$/\1/p' -e 's/^ *"stable_path": "\(.*\)",\{0,1\}$/\1/p' \
      -e 's/^ *"selector": "\(usb:.*\)",\{0,1\}$/\1/p'
}

# The rates --baud's help lists: "the line's rate in baud: 1200, 2400, ...".
_kavro_sp_baud_rates() {
  _kavro_sp_help "$1" "$2" | sed -n 's/^  --baud [^ ]*  *[^:]*: \([0-9][0-9, ]*\).*/\1/p' | tr -s ', ' '  '
}

# Files and folders beginning with $1. Folders end in "/" and take no blank
# behind them; only where nothing else is offered are the names left to
# readline to quote.
_kavro_sp_files() {
  local name
  if ((${#COMPREPLY[@]} == 0)); then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
    return
  fi
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$(printf '%q' "$name")/")
    else
      COMPREPLY+=("$(printf '%q' "$name")")
    fi
  done < <(compgen -f -- "$1")
}

# What an option that takes `$3` offers for its value.
_kavro_sp_values() {
  local program=$1 command=$2 takes=$3 option=$4 cur=$5
  case $takes in
    *'|'*) mapfile -t COMPREPLY < <(compgen -W "${takes//|/ }" -- "$cur") ;;
    PORT)
      mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_ports "$program")" -- "$cur")
      # bash breaks "usb:KV0001" at the ":" too, and readline replaces only
      # the part behind the last ":", so that is what is offered.
      if [[ $cur == *:* && ${COMP_WORDBREAKS-:} == *:* ]]; then
        local through_colon=${cur%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$through_colon"}")
      fi
      ;;
    OUT | FILE | *.*) _kavro_sp_files "$cur" ;;
    *)
      if [[ $option == --baud ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_baud_rates "$program" "$command")" -- "$cur")
      fi
      ;;
  esac
}

_kavro_sp() {
  COMPREPLY=()
  local program=${COMP_WORDS[0]}
  # The words as the user sees them: bash splits "KEY=VALUE" and
  # "--port=PORT" at the "=", and the parts are joined back here.
  local -a words=()
  local i cword=0 join=0
  for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
    local word=${COMP_WORDS[i]}
    if ((${#words[@]} > 0)) && { [[ $word == [=:]* && -z ${word//[=:]/} ]] || ((join)); }; then
      words[${#words[@]} - 1]+=$word
      [[ -z ${word//[=:]/} ]] && join=1 || join=0
    else
      words+=("$word")
      join=0
    fi
    ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
  done
  ((COMP_CWORD >= ${#COMP_WORDS[@]})) && words+=("") && cword=$((${#words[@]} - 1))
  local cur=${words[cword]}

  # The command: the first word that is not an option.
  local command="" at
  for ((at = 1; at < cword; at++)); do
    [[ ${words[at]} == -* ]] || {
      command=${words[at]}
      break
    }
  done
  if [[ -z $command ]]; then
    local -a top=()
    mapfile -t top < <(_kavro_sp_options "$program" "" | sed 's/ .*//' | tr ',' '\n')
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${top[*]}" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_commands "$program") $(printf '%s\n' "${top[@]}" | grep '^--')" -- "$cur")
    fi
    return
  fi

  # What each option takes, by each of its names.
  local -A takes=()
  local names value
  while read -r names value; do
    local name
    for name in ${names//,/ }; do takes[$name]=${value:-}; done
  done < <(_kavro_sp_options "$program" "$command")

  # The words before this one: options with their values, and arguments.
  local -a arguments=()
  local port_given=0 only_arguments=0 pending=""
  for ((i = at + 1; i < cword; i++)); do
    local word=${words[i]}
    if [[ -n $pending ]]; then
      pending=""
    elif ((only_arguments)) || [[ $word != -?* ]]; then
      arguments+=("$word")
    elif [[ $word == -- ]]; then
      only_arguments=1
    else
      local name=${word%%=*}
      [[ $name == --port ]] && port_given=1
      [[ $word != *=* && -n ${takes[$name]:-} && ${takes[$name]} != '[='* ]] && pending=$name
    fi
  done

  # This word: an option's value, an option, or an argument.
  if [[ -n $pending ]]; then
    _kavro_sp_values "$program" "$command" "${takes[$pending]}" "$pending" "$cur"
    return
  fi
  if ((!only_arguments)) && [[ $cur == -?*=* ]]; then
    local name=${cur%%=*}
    [[ -n ${takes[$name]:-} ]] && _kavro_sp_values "$program" "$command" "${takes[$name]}" "$name" "${cur#*=}"
    return
  fi
  if ((!only_arguments)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${!takes[*]}" -- "$cur")
    mapfile -t COMPREPLY < <(printf '%s\n' "${COMPREPLY[@]}" | sort)
    return
  fi
  [[ $cur == *=* ]] && return # a change's value: nothing to offer

  # The argument this word is, by the usage line: "[FILE]", "A B",
  # "FILE KEY...", "[FILE KEY=VALUE...]". With --port in place of FILE
  # (as the option's help says), there is no FILE.
  local -a slots=()
  read -ra slots <<<"$(_kavro_sp_arguments "$program" "$command")"
  if ((port_given)) && _kavro_sp_help "$program" "$command" | grep -q '^  --port .*in place of FILE'; then
    [[ ${slots[0]:-} == FILE ]] && slots=("${slots[@]:1}")
  fi
  local -a kinds=() slot
  local repeats=""
  for slot in "${slots[@]}"; do
    [[ $slot == *... ]] && repeats=${slot%...} && slot=${slot%...}
    kinds+=("$slot")
  done
  local position=${#arguments[@]} kind=""
  if ((position < ${#kinds[@]})); then
    kind=${kinds[position]}
  elif [[ -n $repeats ]]; then
    kind=$repeats
  fi
  # FILE before KEYs is the file unless it is a key; before changes, unless
  # it holds an "=".
  if [[ $kind == FILE && ${kinds[position + 1]:-} == KEY* ]]; then
    kind="FILE ${kinds[position + 1]}"
  fi

  local keys
  case $kind in
    *KEY=VALUE)
      keys=$(_kavro_sp_keys "$program" | sed 's/$/=/')
      mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$cur")
      ;;
    *KEY) mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_keys "$program")" -- "$cur") ;;
    COMMAND) mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_commands "$program")" -- "$cur") ;;
  esac
  case $kind in
    FILE* | A | B | BACKUP) _kavro_sp_files "$cur" ;;
  esac
  # KEY= takes its value right behind it.
  [[ ${#COMPREPLY[@]} -gt 0 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
  return 0
}

complete -F _kavro_sp kavro-sp
