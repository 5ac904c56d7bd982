# bash completion for sealix: its options, directories for the full-screen program and
# --recursive, file names for --crypt.
_sealix()
{
    local cur=${COMP_WORDS[COMP_CWORD]} word mode=screen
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
            --once --empty-password --password-bytes --no-follow --help --version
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
