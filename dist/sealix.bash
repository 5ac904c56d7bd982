# bash completion for sealix: its options, directories for --recursive, file names for the
# full-screen program, --crypt, --recover, --identify and the options that name a file,
# nothing for a descriptor, a number or known bytes. Names with spaces, quotes or glob
# characters are completed whole and quoted as the shell needs them.

# The word as the shell will read it: the quotes and backslashes that the user typed removed.
_sealix_dequote()
{
    local word=$1 out='' quote='' c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $c == "\\" ]]; then
            i=$((i + 1))
            # Inside double quotes a backslash stands for itself but before these.
            if [[ $quote == '"' && ${word:i:1} != [\"\\\$\`] ]]; then out+="\\"; fi
            out+=${word:i:1}
        elif [[ $c == '"' || ( $c == "'" && -z $quote ) ]]; then
            if [[ $quote == "$c" ]]; then quote=''; else quote=$c; fi
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

_sealix()
{
    local cur word mode=screen options=yes value=no
    cur=$(_sealix_dequote "${COMP_WORDS[COMP_CWORD]}")
    local prev=${COMP_WORDS[COMP_CWORD-1]:-}
    # --opt=value comes as three words where "=" breaks words
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    case $prev in
        --password-file|--output|--files-from|--sample|--wordlist)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --password-fd|--known|--known-hex|--at|--max-seconds) COMPREPLY=(); return ;;
    esac
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        # An option's value is no option, even where it begins with a dash.
        if [[ $value == yes ]]; then
            [[ $word == = ]] || value=no
            continue
        fi
        case $word in
            --) options=no; break ;;
            --password-file|--password-fd|--output|--files-from|--known|--known-hex|--at|\
                --sample|--wordlist|--max-seconds) value=yes ;;
            # These take FILEs whatever else the line holds.
            --recover|--identify) mode=recover ;;
            --recursive) [[ $mode == recover ]] || mode=tree ;;
            --crypt) [[ $mode == screen ]] && mode=crypt ;;
            --*) ;;
            -*) [[ $word == *r* && $mode != recover ]] && mode=tree
                [[ $word == *c* && $mode == screen ]] && mode=crypt ;;
        esac
    done
    if [[ $options == yes && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--crypt --recursive --all --force --dry-run
            --verbose --quiet --once --empty-password --password-bytes --no-follow --password-file
            --password-fd --output --files-from --null --recover --known --known-hex --at
            --sample --wordlist --max-seconds --restore --identify --list-kinds --help --version
            -c -r -a -f -n -v -q -o -e -b -P -0 -h -V' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    case $mode in
        crypt|screen|recover) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
        tree) mapfile -t COMPREPLY < <(compgen -d -- "$cur") ;;
    esac
}
complete -F _sealix sealix
