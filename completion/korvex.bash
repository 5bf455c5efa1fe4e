# bash completion for korvex: options, the values of --sep and --decimal,
# coefficient files (*.fsc) after -f and --fsc-file, files elsewhere.
_korvex() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --opt=value arrives as three words: --opt, =, value.
    if [[ $cur == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD-1]}
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $prev in
        -f|-F|--fsc-file)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -X '!*.fsc' -- "$cur") $(compgen -d -- "$cur"))
            return ;;
        --sep)
            COMPREPLY=($(compgen -W ", ; | tab space" -- "$cur"))
            return ;;
        --decimal)
            COMPREPLY=($(compgen -W ". ," -- "$cur"))
            return ;;
        -s|-S|--scores|-b|-B|--include-scores|-e|-E|--extension|--na|--keep)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-a --all -b --include-scores= -e --extension= -f --fsc-file=
            -g --global -h --help -i --inverse -m --no-mean-output --no-mean-input -q --quiet
            --silence -s --scores= -V --version -x --allow_fewer_scores --csv --sep= --decimal=
            --na= --keep= --more --debug --" -- "$cur"))
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _korvex korvex
