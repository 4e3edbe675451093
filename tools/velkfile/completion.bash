# bash completion for velkfile: commands, options, field names and files.
# Installed as share/bash-completion/completions/velkfile, where bash loads
# it the first time velkfile is completed; it needs nothing else.

_velkfile_words() {  # the words to offer, as one string
  local IFS=$' \t\n'
  COMPREPLY=($(compgen -W "$1" -- "$2"))
}

_velkfile_files() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
}

_velkfile() {
  local commands="show get set unset set-binding unbind set-props backup check new apply help"
  local backup_commands="embed extract show clear"
  local fields="name description object-type flash-routine flash-display"
  # Options that take a value: the word after one is that value.
  local valued="--from --name --description --object-type --prop --bind --flash --routine --display"
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" sub="" position=0 i word after_dashes=""

  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $after_dashes ]]; then
      if [[ $word == -- ]]; then
        after_dashes=1
        continue
      fi
      if [[ " $valued " == *" $word "* ]]; then
        ((i++))
        continue
      fi
      [[ $word == -?* ]] && continue
    fi
    if [[ -z $command ]]; then
      command=$word
    elif [[ $command == backup && -z $sub ]]; then
      sub=$word
    else
      ((position++))
    fi
  done

  if [[ -z $after_dashes && " $valued " == *" $prev "* ]]; then
    # A value of its own kind: only --from names a file.
    if [[ $prev == --from ]]; then
      _velkfile_files "$cur"
    else
      COMPREPLY=()
    fi
    return
  fi

  local options=""
  case $command in
    "") options="--help --help-all --version" ;;
    show) options="--json --help" ;;
    check) options="--json --quiet --help" ;;
    set-binding) options="--routine --display --help" ;;
    set-props) options="--clear --help" ;;
    new) options="--name --description --object-type --prop --bind --flash --force --help" ;;
    apply) options="--from --create --help" ;;
    *) options="--help" ;;
  esac
  if [[ -z $after_dashes && $cur == -* ]]; then
    _velkfile_words "$options" "$cur"
    return
  fi

  case $command in
    "") _velkfile_words "$commands" "$cur" ;;
    help)
      if ((position == 0)); then
        _velkfile_words "$commands" "$cur"
      elif ((position == 1)) && [[ $prev == backup ]]; then
        _velkfile_words "$backup_commands" "$cur"
      else
        COMPREPLY=()
      fi
      ;;
    backup)
      if [[ -z $sub ]]; then
        _velkfile_words "$backup_commands" "$cur"
      else
        _velkfile_files "$cur"
      fi
      ;;
    get | set | unset)
      if ((position == 1)); then
        _velkfile_words "$fields" "$cur"
      elif ((position == 0)); then
        _velkfile_files "$cur"
      else
        COMPREPLY=()
      fi
      ;;
    set-binding | unbind | set-props)
      if ((position == 0)); then _velkfile_files "$cur"; else COMPREPLY=(); fi
      ;;
    *) _velkfile_files "$cur" ;;
  esac
}

complete -F _velkfile velkfile
