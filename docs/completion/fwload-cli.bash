# bash completion for fwload-cli: commands, each command's options, files and devices.
_fwload_cli() {
    # Plain bash: no helper of the bash-completion package is needed.
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD

    local commands="info convert verify send about list history help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local common="--json -v -vv -q --help"
    local link="--scsi --serial --device --timeout --simulate --record"
    local options
    case ${words[1]} in
        info) options="--dump $common" ;;
        convert) options="$common" ;;
        verify) options="--strict $common" ;;
        send) options="$link --imprinter --yes --dry-run --force --verify --wait-ready --commit-timeout
                       --history --no-history $common" ;;
        about) options="$link --wait-ready $common" ;;
        list) options="--simulate --record --timeout $common" ;;
        history) options="--history --device $common" ;;
        help)
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            return
            ;;
    esac

    case $prev in
        --imprinter)
            COMPREPLY=($(compgen -W "pre post" -- "$cur"))
            return
            ;;
        --serial)
            COMPREPLY=($(compgen -W "$(compgen -G '/dev/ttyS*'; compgen -G '/dev/ttyUSB*'; compgen -G '/dev/ttyACM*')" -- "$cur"))
            return
            ;;
        --device)
            COMPREPLY=($(compgen -W "$(compgen -G '/dev/sg*')" -- "$cur"))
            return
            ;;
        --timeout | --commit-timeout | --wait-ready)
            return
            ;;
        --record)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --dump | --simulate | --history)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -X '!*.@(mot|MOT|sum|SUM|s19|S19|srec|SREC)' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _fwload_cli fwload-cli
