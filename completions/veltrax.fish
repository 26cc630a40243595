# fish completion for veltrax: the mode first, then options and file names; the
# value of --password-env is an environment variable's name.
complete -c veltrax -f
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode" -a encode -d "encode the file"
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode" -a decode -d "decode a coded file"
complete -c veltrax -n "__fish_seen_subcommand_from encode decode" -F
complete -c veltrax -s o -l output -r -F -d "where the coded file goes"
complete -c veltrax -l password-file -r -F -d "read the password from the first line of FILE (- is standard input)"
complete -c veltrax -l password-env -x -a "(set --names --export)" -d "read the password from an environment variable"
complete -c veltrax -s f -l force -d "replace an existing output"
complete -c veltrax -s q -l quiet -d "show no progress line"
complete -c veltrax -s h -l help -d "print the help and end"
complete -c veltrax -l version -d "print the version and end"
