#!/bin/bash
# The bash completion: options after a dash, file names for --crypt and the full-screen
# program, directories only for --recursive, plain names after "--"; names with spaces,
# quotes and glob characters whole, from the words as bash hands them over (quotes and
# backslashes as typed); files after the options that name one, nothing after --password-fd
# and the options that take a number or known bytes; files for --recover and --identify.
set -u
# shellcheck source=/dev/null
source "$1"
cd "$(mktemp -d)" || exit 1
mkdir dir1 dir2 "my dir"
touch file1 file2 "file two.txt" "it's.txt" "glob*[x].txt" glob-x.txt -- -x.txt
failed=0
expect() {   # expect "WANTED|NAMES" WORD...   (the names sorted, joined by |)
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _sealix 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
    if [ "$got" != "$want" ]; then
        echo "FAILED: '$*' gave '$got', wanted '$want'"
        failed=1
    fi
}
expect "--dry-run" sealix --dr
expect "--no-follow" sealix -c --no
expect "--password-bytes|--password-fd|--password-file" sealix --pass
expect "--password-bytes" sealix --password-b
expect "--output" sealix -c --ou
expect "file two.txt|file1|file2" sealix -c --password-file "fi"
expect "file two.txt|file1|file2" sealix -r --password-file "fi"
expect "file two.txt|file1|file2" sealix -c --password-file = "fi"
expect "my dir" sealix -c --output my
expect "" sealix -c --password-fd ""
expect "" sealix -c --password-fd = ""
expect "-x.txt" sealix -c -- -
expect "-x.txt|dir1|dir2|file two.txt|file1|file2|glob*[x].txt|glob-x.txt|it's.txt|my dir" sealix -c ""
expect "file two.txt|file1|file2" sealix --crypt "fi"
expect "file two.txt" sealix -c "'file t"
expect "file two.txt" sealix -c '"file t'
expect "file two.txt" sealix -c 'file\ t'
expect "it's.txt" sealix -c "it\\'"
expect "it's.txt" sealix -c '"it'"'"
expect "glob*[x].txt" sealix -c 'glob*'
expect "glob*[x].txt" sealix -c 'glob\*\['
expect "glob*[x].txt" sealix -c "'glob*["
expect "" sealix -c '*'
expect "dir1|dir2|my dir" sealix -r ""
expect "my dir" sealix -r my
expect "my dir" sealix -r '"my d'
expect "dir1|dir2|my dir" sealix -vr ""
expect "dir1|dir2" sealix -c -r d
expect "file two.txt|file1|file2" sealix -cv -- f
expect "-x.txt|dir1|dir2|file two.txt|file1|file2|glob*[x].txt|glob-x.txt|it's.txt|my dir" sealix ""
# The options of --recover and --identify, and what follows each.
expect "--recover|--recursive|--restore" sealix --re
expect "--known|--known-hex" sealix --recover --kn
expect "--identify" sealix --id
expect "--list-kinds" sealix --li
expect "--at" sealix --recover --at
expect "--max-seconds" sealix --recover --max
expect "--sample" sealix --recover --sa
expect "--wordlist" sealix --recover --wo
expect "--quiet" sealix -c --qu
expect "--files-from" sealix -c --fi
expect "--null" sealix -c --nu
expect "--force" sealix -c --fo
for known in --known --known-hex --at --max-seconds; do
    expect "" sealix --recover "$known" ""
    expect "" sealix --recover "$known" = ""
done
for named in --sample --wordlist --files-from; do
    expect "file two.txt|file1|file2" sealix --recover "$named" "fi"
    expect "my dir" sealix --recover "$named" = my
done
expect "file two.txt|file1|file2" sealix --recover "fi"
expect "file two.txt|file1|file2" sealix --identify "fi"
expect "file two.txt|file1|file2" sealix -r --identify "fi"
expect "file two.txt" sealix --recover --known 'a b' --at -4 "'file t"
expect "file two.txt|file1|file2" sealix --recover --known -r "fi"
# The value of an option is not read as -r.
expect "file two.txt|file1|file2" sealix -c --output -r.out "fi"
expect "file two.txt|file1|file2" sealix -c --output = -r.out "fi"
expect "file two.txt|file1|file2" sealix --recover --wordlist = -r "fi"
expect "dir1|dir2" sealix -c --output -x -r d
rm -rf "$PWD"
exit $failed
