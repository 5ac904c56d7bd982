#!/bin/zsh -f
# The zsh completion, run by zsh's own completion system in an interactive zsh on a
# pseudo-terminal: each command line is typed with a Tab, and the line that completion leaves
# is read back. Names with spaces, quotes and glob characters come out quoted whole; files
# after the options that name one, and nothing after --password-fd.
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
zpty -d tested
rm -rf $work
exit $failed
