# bash completion for veltrax: the mode first, then options and file names; the
# value of --password-env is an environment variable's name.
_veltrax() {
  local cur prev words cword
  _init_completion || return

  case $prev in
    -o | --output)
      _filedir
      return
      ;;
    --password-file)
      _filedir
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return
      ;;
    --password-env)
      COMPREPLY=($(compgen -v -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output --password-file --password-env -f --force
      -q --quiet -h --help --version' -- "$cur"))
    return
  fi

  # The first word that is not an option or an option's value is the mode.
  local i mode=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -o | --output | --password-file | --password-env) ((i++)) ;;
      -*) ;;
      *) mode=${words[i]}; break ;;
    esac
  done
  if [[ -z $mode ]]; then
    COMPREPLY=($(compgen -W 'encode decode' -- "$cur"))
  elif [[ $mode == decode ]]; then
    _filedir '@(*_code)'  # decoding takes a coded file
  else
    _filedir
  fi
} &&
  complete -F _veltrax veltrax
