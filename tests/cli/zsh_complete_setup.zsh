# Sourced by the interactive zsh that zsh_complete.zsh drives: the completion system
# with the project's functions first, and every match it adds written to $VELTRAX_HITS.
PS1=''
fpath=($VELTRAX_COMPLETIONS $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  # Calls that only ask for matches in an array add nothing yet.
  if (( ${@[(I)-[OAD]]} )); then
    builtin compadd "$@"
    return
  fi
  local -a found
  builtin compadd -A found "$@"
  (( $#found )) && print -rl -- $found >> $VELTRAX_HITS
  builtin compadd "$@"
}
