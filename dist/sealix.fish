# fish completion for sealix: its options, directories for --recursive, file names for the
# full-screen program, --crypt, --recover, --identify and the options that name a file.

function __sealix_recursive --description 'whether the command line so far asks for --recursive, not for --recover or --identify'
    set -l tree 1
    set -l value 0
    for word in (commandline -opc)[2..-1]
        # An option's value is no option, even where it begins with a dash.
        if test $value = 1
            set value 0
            continue
        end
        test "$word" = -- && break
        string match -qr -- '^--(recover|identify)$' $word && return 1
        string match -qr -- '^--(password-file|password-fd|output|files-from|known|known-hex|at|sample|wordlist|max-seconds)$' $word && set value 1
        string match -qr -- '^(--recursive$|-[^-]*r)' $word && set tree 0
    end
    return $tree
end

complete -c sealix -s c -l crypt -d 'cipher each FILE under one password, without a screen'
complete -c sealix -s r -l recursive -d 'cipher every regular file under each DIR'
complete -c sealix -s a -l all -d 'with -r: hidden files and directories too'
complete -c sealix -s f -l force -d 'allow / and home with -r, replace OUT, write to a terminal, cipher a file others may be writing'
complete -c sealix -s n -l dry-run -d 'make every check, write nothing'
complete -c sealix -s v -l verbose -d 'one line per ciphered file'
complete -c sealix -s q -l quiet -d 'failures only'
complete -c sealix -s o -l once -d 'at a terminal, ask for the password only once'
complete -c sealix -s e -l empty-password -d 'accept an empty password'
complete -c sealix -s b -l password-bytes -d "take the password line's bytes as they are"
complete -c sealix -s P -l no-follow -d 'refuse a FILE that is a symbolic link'
complete -c sealix -l password-file -r -F -d 'the password is the first line of PWFILE'
complete -c sealix -l password-fd -x -d 'the password is the first line read from descriptor N'
complete -c sealix -l output -r -F -d 'cipher the one FILE into a new file OUT, FILE kept'
complete -c sealix -l files-from -r -F -d 'the names of more FILEs, one a line, from LIST'
complete -c sealix -s 0 -l null -d 'with --files-from: the names end in a zero byte'
complete -c sealix -l recover -d 'find the passwords that can have made the ciphered FILE'
complete -c sealix -l known -x -d 'with --recover: bytes the plain file holds, as text'
complete -c sealix -l known-hex -x -d 'with --recover: bytes the plain file holds, in hex'
complete -c sealix -l at -x -d 'with --recover: the offset of the --known after it'
complete -c sealix -l sample -r -F -d 'with --recover: a plain file of the same kind'
complete -c sealix -l wordlist -r -F -d 'with --recover: passwords to try first, one a line'
complete -c sealix -l max-seconds -x -d 'with --recover: the time the search may take (60)'
complete -c sealix -l restore -d 'with --recover: decipher FILE when exactly one password fits'
complete -c sealix -l identify -d 'tell the kind of each FILE'
complete -c sealix -l list-kinds -d 'list the kinds of file --recover and --identify know'
complete -c sealix -s h -l help -d 'show the help and exit'
complete -c sealix -s V -l version -d 'show the version and exit'
complete -c sealix -n __sealix_recursive -f -a '(__fish_complete_directories (commandline -ct))'
