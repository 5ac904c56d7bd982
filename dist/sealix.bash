# bash completion for sealix: its options, directories for the full-screen program and
# --recursive, file names for --crypt and for the files that options name.
_sealix()
{
    local cur=${COMP_WORDS[COMP_CWORD]} word mode=screen
    local prev=${COMP_WORDS[COMP_CWORD-1]:-}
    # --opt=value comes as three words where "=" breaks words
    [[ $prev == = && $COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD-2]}
    case $prev in
        --password-file|--output)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
        --password-fd) COMPREPLY=(); return ;;
    esac
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            --) break ;;
            --recursive) mode=tree ;;
            --crypt) [[ $mode == tree ]] || mode=crypt ;;
            --*) ;;
            -*) [[ $word == *r* ]] && mode=tree
                [[ $word == *c* && $mode != tree ]] && mode=crypt ;;
        esac
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--crypt --recursive --all --force --dry-run --verbose
            --once --empty-password --password-bytes --no-follow --password-file
            --password-fd --output --help --version
            -c -r -a -f -n -v -o -e -b -P -h -V' -- "$cur"))
        return
    fi
    case $mode in
        crypt|screen) COMPREPLY=($(compgen -f -- "$cur")) ;;
        tree) COMPREPLY=($(compgen -d -- "$cur")) ;;
    esac
    compopt -o filenames 2>/dev/null
}
complete -F _sealix sealix
