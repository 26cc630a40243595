# bash completion for veltrax: the mode first, then options and file names; the
# value of --password-env is an environment variable's name, that of
# --password-charset one of the common character sets, that of --type a file type.
_veltrax() {
  local cur prev words cword
  _init_completion || return

  case $prev in
    -o | --output)
      _filedir
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return
      ;;
    --password-file | --password-out | --known | --candidates)
      _filedir
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return
      ;;
    --output-dir)
      _filedir -d
      return
      ;;
    --password-env)
      COMPREPLY=($(compgen -v -- "$cur"))
      return
      ;;
    --password-charset)
      COMPREPLY=($(compgen -W 'CP1251 UTF-8 KOI8-R CP866 ISO-8859-5' -- "$cur"))
      return
      ;;
    --type)
      COMPREPLY=($(compgen -W 'pdf png zip docx xlsx pptx doc xls jpeg gif bmp rtf xml html text elf exe dll ttf otf mo ico wav ogg gz tar any' -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output --password-file --password-env --password-charset
      --output-dir -f --force -r --recursive -v --verbose -q --quiet --no-check --rm --hex
      --password-out --type --known --known-offset --candidates --decode -h --help -V --version' -- "$cur"))
    return
  fi

  # The first word that is not an option or an option's value is the mode.
  local i mode=
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -o | --output | --output-dir | --password-file | --password-env | --password-charset | --password-out | --type | --known | --known-offset | --candidates) ((i++)) ;;
      -*) ;;
      *) mode=${words[i]}; break ;;
    esac
  done
  if [[ -z $mode ]]; then
    COMPREPLY=($(compgen -W 'encode decode check recover' -- "$cur"))
  elif [[ $mode == decode || $mode == check || $mode == recover ]]; then
    _filedir '@(*_code)'  # decoding, check and recover take coded files (and folders, for -r)
  else
    _filedir
  fi
} &&
  complete -F _veltrax veltrax
