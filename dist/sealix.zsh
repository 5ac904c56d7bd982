#compdef sealix
# zsh completion for sealix: its options, directories for --recursive, file names for the
# full-screen program, --crypt, --recover, --identify and the options that name a file.

local word state line value=no
local -a files=(_files)
local -A opt_args
for word in "${(@)words[2,CURRENT-1]}"; do
    # An option's value is no option, even where it begins with a dash.
    if [[ $value == yes ]]; then
        value=no
        continue
    fi
    case $word in
        --) break ;;
        # These take FILEs whatever else the line holds.
        --recover|--identify) files=(_files); break ;;
        --(password-file|password-fd|output|files-from|known|known-hex|at|sample|wordlist|max-seconds))
            value=yes ;;
        --recursive|-[^-]#r*) files=(_files -/) ;;
    esac
done
_arguments -s -S \
    '(-c --crypt)'{-c,--crypt}'[cipher each FILE under one password, without a screen]' \
    '(-r --recursive)'{-r,--recursive}'[cipher every regular file under each DIR]' \
    '(-a --all)'{-a,--all}'[with -r: hidden files and directories too]' \
    '(-f --force)'{-f,--force}'[allow / and home with -r, replace OUT, write to a terminal, cipher a file others may be writing]' \
    '(-n --dry-run)'{-n,--dry-run}'[make every check, write nothing]' \
    '(-v --verbose -q --quiet)'{-v,--verbose}'[one line per ciphered file]' \
    '(-v --verbose -q --quiet)'{-q,--quiet}'[failures only]' \
    '(-o --once)'{-o,--once}'[at a terminal, ask for the password only once]' \
    '(-e --empty-password)'{-e,--empty-password}'[accept an empty password]' \
    '(-b --password-bytes)'{-b,--password-bytes}"[take the password line's bytes as they are]" \
    '(-P --no-follow)'{-P,--no-follow}'[refuse a FILE that is a symbolic link]' \
    '(--password-fd)--password-file=[the password is the first line of PWFILE]:password file:_files' \
    '(--password-file)--password-fd=[the password is the first line read from descriptor N]:descriptor number: ' \
    '--output=[cipher the one FILE into a new file OUT, FILE kept]:output file:_files' \
    '--files-from=[the names of more FILEs, one a line, from LIST]:list of names:_files' \
    '(-0 --null)'{-0,--null}'[with --files-from: the names end in a zero byte]' \
    '--recover[find the passwords that can have made the ciphered FILE]' \
    '*--known=[with --recover: bytes the plain file holds, as text]:known text: ' \
    '*--known-hex=[with --recover: bytes the plain file holds, in hex]:known bytes in hex: ' \
    '*--at=[with --recover: the offset of the --known after it]:offset: ' \
    '--sample=[with --recover: a plain file of the same kind]:plain file:_files' \
    '--wordlist=[with --recover: passwords to try first, one a line]:word list:_files' \
    '--max-seconds=[with --recover: the time the search may take (60)]:seconds: ' \
    '--restore[with --recover: decipher FILE when exactly one password fits]' \
    '--identify[tell the kind of each FILE]' \
    '(- *)--list-kinds[list the kinds of file --recover and --identify know]' \
    '(- *)'{-h,--help}'[show the help and exit]' \
    '(- *)'{-V,--version}'[show the version and exit]' \
    '*:file:->operand' && return 0
[[ $state == operand ]] && "${files[@]}"
