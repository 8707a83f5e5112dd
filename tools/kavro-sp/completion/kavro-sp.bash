# bash completion for kavro-sp. The commands, each command's options and
# the keys are read from kavro-sp itself (its help and "kavro-sp keys"), so
# this file never falls behind the program it completes.

_kavro_sp_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/{s/^  \([a-z][a-z]*\) .*/\1/p}'
}

_kavro_sp_options() {
  "$1" help "$2" 2>/dev/null | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n'
}

_kavro_sp_keys() {
  "$1" keys 2>/dev/null | sed -n '2,$s/^\([^ ]*\) .*/\1/p'
}

_kavro_sp() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_commands "$program") --help --version" -- "$cur")
    return
  fi
  case $prev in
    -o | --output | --from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_options "$program" "$command")" -- "$cur")
    return
  fi
  case $command in
    help)
      mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_commands "$program")" -- "$cur")
      ;;
    set | new)
      # KEY= for a change, files for set's line.
      local keys
      keys=$(_kavro_sp_keys "$program" | sed 's/$/=/')
      mapfile -t COMPREPLY < <(compgen -W "$keys" -- "$cur")
      [[ $command == set ]] && mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
      ;;
    get)
      mapfile -t COMPREPLY < <(compgen -W "$(_kavro_sp_keys "$program")" -- "$cur")
      mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
      ;;
    *)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
  esac
}

complete -o filenames -F _kavro_sp kavro-sp
