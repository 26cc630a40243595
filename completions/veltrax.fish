# fish completion for veltrax: the mode first, then options and file names; the
# value of --password-env is an environment variable's name, that of
# --password-charset one of the common character sets, that of --type a file type.
complete -c veltrax -f
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode check recover" -a encode -d "encode files"
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode check recover" -a decode -d "decode coded files"
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode check recover" -a check -d "tell whether the password is right, writing nothing"
complete -c veltrax -n "not __fish_seen_subcommand_from encode decode check recover" -a recover -d "find a forgotten password from the coded file"

# Coded files (names ending in _code) and folders, for decode, check and recover.
function __veltrax_coded_files
    set -l token (commandline -ct)
    for name in $token*_code $token*/
        echo $name
    end
end

complete -c veltrax -n "__fish_seen_subcommand_from encode" -F
complete -c veltrax -n "__fish_seen_subcommand_from decode check recover" -a "(__veltrax_coded_files)"
complete -c veltrax -s o -l output -r -F -a "-" -d "where the coded file goes (- is standard output)"
complete -c veltrax -l password-file -r -F -a "-" -d "read the password from the first line of FILE (- is standard input)"
complete -c veltrax -l password-env -x -a "(set --names --export)" -d "read the password from an environment variable"
complete -c veltrax -l password-charset -x -a "CP1251 UTF-8 KOI8-R CP866 ISO-8859-5" -d "convert the password to a character set"
complete -c veltrax -s f -l force -d "replace an existing output"
complete -c veltrax -s r -l recursive -d "code the files in folders given as input"
complete -c veltrax -s v -l verbose -d "print a line for each file coded or skipped"
complete -c veltrax -s q -l quiet -d "show no progress line"
complete -c veltrax -l no-check -d "write decoded data even when it does not look like its extension"
complete -c veltrax -l rm -d "remove each input once its output is complete and on disk"
complete -c veltrax -l output-dir -x -a "(__fish_complete_directories)" -d "write the outputs into a folder"
complete -c veltrax -l hex -d "recover: print INPUT and the hex of the password found"
complete -c veltrax -l password-out -r -F -d "recover: write the password found to a file"
complete -c veltrax -l known -r -F -d "recover: a part of the plain file"
complete -c veltrax -l known-offset -x -d "recover: where the known part starts"
complete -c veltrax -l candidates -r -F -d "recover: passwords to try, one a line"
complete -c veltrax -l type -x -a "pdf png zip docx xlsx pptx doc xls jpeg gif bmp rtf xml html text elf exe dll ttf otf mo ico wav ogg gz tar any" -d "recover: the plain type when the name does not tell"
complete -c veltrax -l decode -d "recover: also decode with the password found"
complete -c veltrax -s h -l help -d "print the help and end"
complete -c veltrax -s V -l version -d "print the version and end"
