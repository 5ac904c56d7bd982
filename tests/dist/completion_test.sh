#!/bin/bash
# The bash completion: options after a dash, file names for --crypt and the full-screen
# program, directories only for --recursive, plain names after "--", files for the options
# that name one, nothing for a descriptor's number.
set -u
source "$1"
cd "$(mktemp -d)" || exit 1
mkdir dir1 dir2
touch file1 file2
failed=0
expect() {   # expect "WANTED" WORD...
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _sealix 2>/dev/null
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [ "$got" != "$want " ] && [ "$got" != "$want" ]; then
        echo "FAILED: '$*' gave '$got', wanted '$want'"
        failed=1
    fi
}
expect "--dry-run" sealix --dr
expect "--no-follow" sealix -c --no
expect "--password-bytes --password-fd --password-file" sealix --pass
expect "--password-bytes" sealix --password-b
expect "--output" sealix -c --ou
expect "file1 file2" sealix -c --password-file fi
expect "dir1 dir2 file1 file2" sealix -r --password-file ""
expect "file1 file2" sealix -c --password-file = fi
expect "dir1 dir2 file1 file2" sealix -c --output ""
expect "" sealix -c --password-fd ""
expect "" sealix -c --password-fd = ""
expect "dir1 dir2 file1 file2" sealix -c ""
expect "file1 file2" sealix --crypt fi
expect "dir1 dir2" sealix -r ""
expect "dir1 dir2" sealix -vr ""
expect "dir1 dir2" sealix -c -r d
expect "dir1 dir2 file1 file2" sealix ""
expect "file1 file2" sealix -cv -- f
rm -rf "$PWD"
exit $failed
