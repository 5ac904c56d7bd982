#!/usr/bin/fish
# The fish completion, run by fish's own completion machinery (complete -C) on whole command
# lines: options after a dash, directories only for --recursive, file names otherwise, names
# with spaces, quotes and glob characters whole; files after the options that name one, even
# under --recursive, and nothing after --password-fd and the options that take a number or
# known bytes; files for --recover and --identify, even with -r.
source $argv[1]
set work (mktemp -d)
mkdir $work/dir1 $work/dir2 "$work/my dir"
touch $work/file1 "$work/file two.txt" "$work/it's.txt" "$work/glob*[x].txt" $work/dfile $work/-x.txt
cd $work
set failed 0
function expect --argument-names want line   # the candidates, sorted and joined by |
    set -l got (complete -C "$line" | string replace -r '\t.*' '' | env LC_ALL=C sort | string join '|')
    if test "$got" != "$want"
        echo "FAILED: '$line' gave '$got', wanted '$want'"
        set failed 1
    end
end
expect '--dry-run' 'sealix --dr'
expect '--no-follow' 'sealix -c --no'
expect '--password-bytes|--password-fd|--password-file' 'sealix --pass'
expect '--output' 'sealix -c --ou'
expect 'file two.txt|file1' 'sealix -c --password-file fi'
expect 'file two.txt|file1' 'sealix -r --password-file fi'
expect '--output=file two.txt|--output=file1' 'sealix -c --output=fi'
expect '' 'sealix -c --password-fd '
expect 'file two.txt|file1' 'sealix -c fi'
expect 'file two.txt' "sealix -c 'file t"
expect 'file two.txt' 'sealix -c "file t'
expect 'file two.txt' 'sealix -c file\ t'
expect "it's.txt" 'sealix -c "it\''
expect 'glob*[x].txt' 'sealix -c gl'
expect 'glob*[x].txt' 'sealix -c glob\*'
expect 'dir1/|dir2/|my dir/' 'sealix -r '
expect 'dir1/|dir2/' 'sealix -vr d'
expect 'dir1/|dir2/' 'sealix --recursive -v d'
expect 'dfile|dir1/|dir2/' 'sealix -c d'
expect 'dfile|dir1/|dir2/' 'sealix -c -- -r d'
# The options of --recover and --identify, and what follows each.
expect '--recover|--recursive|--restore' 'sealix --re'
expect '--known|--known-hex' 'sealix --recover --kn'
expect '--identify' 'sealix --id'
expect '--list-kinds' 'sealix --li'
expect '--at' 'sealix --recover --at'
expect '--max-seconds' 'sealix --recover --max'
expect '--sample' 'sealix --recover --sa'
expect '--wordlist' 'sealix --recover --wo'
expect '--quiet' 'sealix -c --qu'
expect '--files-from' 'sealix -c --fi'
expect '--null' 'sealix -c --nu'
expect '--force' 'sealix -c --fo'
for known in --known --known-hex --at --max-seconds
    expect '' "sealix --recover $known "
end
for named in --sample --wordlist --files-from
    expect 'file two.txt|file1' "sealix --recover $named fi"
    expect "$named=file two.txt|$named=file1" "sealix --recover $named=fi"
    expect 'my dir/' "sealix -r --recover $named my"
end
expect 'file two.txt|file1' 'sealix --recover fi'
expect 'file two.txt|file1' 'sealix --identify fi'
expect 'dfile|dir1/|dir2/' 'sealix -r --identify d'
expect 'file two.txt' "sealix --recover --known 'a b' --at -4 'file t"
expect 'dfile|dir1/|dir2/' 'sealix --recover --known -r d'
# The value of an option is not read as -r.
expect 'file two.txt|file1' 'sealix -c --output -r.out fi'
expect 'dir1/|dir2/' 'sealix -c --output -x -r d'
cd /
rm -rf $work
exit $failed
