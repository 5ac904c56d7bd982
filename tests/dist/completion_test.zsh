#!/bin/zsh -f
# The zsh completion, run by zsh's own completion system in an interactive zsh on a
# pseudo-terminal: each command line is typed with a Tab, and the line that completion leaves
# is read back. Names with spaces, quotes and glob characters come out quoted whole; files
# after the options that name one, and nothing after --password-fd and the options that take
# a number or known bytes; files for --recover and --identify, even with -r.
emulate -L zsh
zmodload zsh/zpty || { print "zsh/zpty missing"; exit 1 }
work=$(mktemp -d)
mkdir -p $work/functions $work/files/{dir1,dir2,"my dir"}
cp $1 $work/functions/_sealix
touch $work/files/{file1,"file two.txt","it's.txt","glob*[x].txt",dfile,-x.txt}
out=$work/lines
# The zsh under test: completion from the functions directory, and a key (^T) that writes
# the line as it stands and empties it.
zpty tested zsh -f -i
zpty -w tested "PS1='> '; fpath=($work/functions \$fpath); autoload -Uz compinit; compinit -u -d $work/dump"
zpty -w tested "cd ${(q)work}/files; unsetopt beep"
zpty -w tested "dump() { print -r -- \"\$BUFFER\" >>${(q)out}; BUFFER=; }; zle -N dump; bindkey '^T' dump"
failed=0
count=0
expect() {   # expect LINE-AFTER TYPED
    zpty -w -n tested "$2"$'\t\x14'
    (( count++ ))
    local tries=0
    while (( tries++ < 100 )) && [[ ! -f $out || $(wc -l <$out) -lt $count ]]; do sleep 0.05; done
    local got=${"$(sed -n ${count}p $out 2>/dev/null)"}
    if [[ $got != "$1" ]]; then
        print -r -- "FAILED: '$2' left '$got', wanted '$1'"
        failed=1
    fi
}
expect 'sealix --dry-run ' 'sealix --dr'
expect 'sealix -c --no-follow ' 'sealix -c --no'
expect 'sealix -c --output=' 'sealix -c --ou'
expect 'sealix -c --password-file file\ two.txt ' 'sealix -c --password-file file\ t'
expect 'sealix -r --password-file file\ two.txt ' 'sealix -r --password-file file\ t'
expect 'sealix -c --output=file\ two.txt ' 'sealix -c --output=file\ t'
expect 'sealix -c --password-fd df' 'sealix -c --password-fd df'   # a number, not a file
expect 'sealix -c file\ two.txt ' 'sealix -c file\ t'
expect "sealix -c 'file two.txt' " "sealix -c 'file t"
expect 'sealix -c "file two.txt" ' 'sealix -c "file t'
expect "sealix -c it\\'s.txt " 'sealix -c it'
expect 'sealix -c glob\*\[x\].txt ' 'sealix -c gl'
expect 'sealix -r my\ dir/' 'sealix -r my'
expect 'sealix -vr dir' 'sealix -vr d'
expect 'sealix -c d' 'sealix -c d'
expect 'sealix -c -- -x.txt ' 'sealix -c -- -'
# The options of --recover and --identify, and what follows each.
expect 'sealix --recover --known' 'sealix --recover --kn'
expect 'sealix --identify ' 'sealix --id'
expect 'sealix --list-kinds ' 'sealix --li'
expect 'sealix --recover --max-seconds=' 'sealix --recover --max'
expect 'sealix --recover --sample=' 'sealix --recover --sa'
expect 'sealix --recover --wordlist=' 'sealix --recover --wo'
expect 'sealix --recover --restore ' 'sealix --recover --rest'
expect 'sealix -c --quiet ' 'sealix -c --qu'
expect 'sealix -c --files-from=' 'sealix -c --fi'
expect 'sealix -c --null ' 'sealix -c --nu'
expect 'sealix -c --force ' 'sealix -c --fo'
for known in --known --known-hex --at --max-seconds; do
    expect "sealix --recover $known df" "sealix --recover $known df"
done
for named in --sample --wordlist --files-from; do
    expect "sealix --recover $named file\\ two.txt " "sealix --recover $named file\\ t"
    expect "sealix --recover $named=file\\ two.txt " "sealix --recover $named=file\\ t"
done
expect 'sealix --recover file\ two.txt ' 'sealix --recover file\ t'
expect 'sealix -r --identify d' 'sealix -r --identify d'   # dfile too, not directories only
expect 'sealix --recover --known -r d' 'sealix --recover --known -r d'
# The value of an option is not read as -r.
expect 'sealix -c --output -r.out d' 'sealix -c --output -r.out d'
expect "sealix --recover --known 'a b' --at -4 'file two.txt' " "sealix --recover --known 'a b' --at -4 'file t"
expect 'sealix -c --output -x -r dir' 'sealix -c --output -x -r d'
zpty -d tested
rm -rf $work
exit $failed
