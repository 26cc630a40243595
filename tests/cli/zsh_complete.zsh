# Types a command line into an interactive zsh with the completion system on, presses
# Tab, and leaves every match that was offered in the file $VELTRAX_HITS, one a line.
# Usage: VELTRAX_COMPLETIONS=DIR VELTRAX_HITS=FILE zsh -f zsh_complete.zsh 'veltrax e'
# Exits 1 when the shell does not answer in time.
zmodload zsh/zpty || exit 1
line=$1
setup=${0:A:h}/zsh_complete_setup.zsh
: >| $VELTRAX_HITS

# Waits until the shell under test has written the mark into the hits file.
await() {
  local i
  for i in {1..400}; do
    grep -qF -- $1 $VELTRAX_HITS 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

zpty -b shell zsh -f -i
zpty -w shell "source ${(q)setup}; print -r -- '<ready>' >> \$VELTRAX_HITS"
await '<ready>' || { zpty -d shell; exit 1; }
zpty -w -n shell "$line"$'\t'
# Clears the line (the completion already ran: keys are read in order) and marks the end.
zpty -w shell $'\C-u'"print -r -- '<done>' >> \$VELTRAX_HITS"
await '<done>' || { zpty -d shell; exit 1; }
zpty -d shell
