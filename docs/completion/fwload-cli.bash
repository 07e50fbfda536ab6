# bash completion for fwload-cli: commands, each command's options, files and devices.
# Plain bash is enough: no extglob, no helper of the bash-completion package.
# The word lists between the GENERATED lines are written from fwload-cli's
# command table (src/cli/command_table.cpp); unit_cli fails when they differ
# (FW_UPDATE_DOCS=1 build/native/tests/unit_cli --gtest_filter='Docs*' rewrites them).

# BEGIN GENERATED words
_fwload_cli_commands="info convert verify send about list history help"

# The options COMMAND uses; LINK serial leaves out those of SCSI only.
_fwload_cli_options() {  # COMMAND LINK
    case $1/$2 in
        info/*) echo "--signature --trust --dump --json --quiet -q --help" ;;
        convert/*) echo "--json --quiet -q --help" ;;
        verify/*) echo "--signature --trust --require-signature --strict --json --quiet -q --help" ;;
        send/serial) echo "--scsi --serial --plan --yes -y --dry-run --force --reinstall --verify --history --no-history --simulate --record --signature --trust --require-signature --json --verbose -v -vv --quiet -q --help" ;;
        send/*) echo "--scsi --serial --device --all --plan --imprinter --yes -y --dry-run --force --reinstall --verify --timeout --commit-timeout --wait-ready --history --no-history --simulate --record --signature --trust --require-signature --json --verbose -v -vv --quiet -q --help" ;;
        about/serial) echo "--scsi --serial --simulate --record --json --verbose -v -vv --quiet -q --help" ;;
        about/*) echo "--scsi --serial --device --timeout --simulate --record --json --verbose -v -vv --quiet -q --help" ;;
        list/*) echo "--timeout --simulate --record --json --verbose -v -vv --quiet -q --help" ;;
        history/*) echo "--device --history --json --quiet -q --help" ;;
        help/*) echo "--json --help" ;;
    esac
}

# What the value after OPTION is (nothing: OPTION takes none).
_fwload_cli_value() {  # OPTION
    case $1 in
        --commit-timeout) echo "seconds" ;;
        --device) echo "device" ;;
        --dump) echo "file" ;;
        --history) echo "file" ;;
        --imprinter) echo "choice pre post" ;;
        --plan) echo "file" ;;
        --record) echo "folder" ;;
        --serial) echo "port" ;;
        --signature) echo "file" ;;
        --simulate) echo "file" ;;
        --timeout) echo "seconds" ;;
        --trust) echo "file" ;;
        --wait-ready) echo "seconds" ;;
    esac
}

# What the words of COMMAND are.
_fwload_cli_words() {  # COMMAND
    case $1 in
        info) echo firmware ;;
        convert) echo firmware ;;
        verify) echo firmware ;;
        send) echo firmware ;;
        about) echo firmware ;;
        list) echo none ;;
        history) echo none ;;
        help) echo command ;;
    esac
}
# END GENERATED words

# A word as typed, without its quotes and backslashes: what compgen -f matches.
_fwload_cli_dequote() {  # WORD
    local word=$1 out= c i
    case $word in \"* | \'*) word=${word:1} ;; esac
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $c == \\ ]]; then
            ((i++))
            c=${word:i:1}
        fi
        out+=$c
    done
    printf '%s' "$out"
}

# Folders, and the files that KIND allows (firmware: .mot and .sum in any case);
# names with blanks stay one word each.
_fwload_cli_files() {  # KIND WORD
    local prefix name
    local -a names
    prefix=$(_fwload_cli_dequote "$2")
    compopt -o filenames 2>/dev/null
    mapfile -t names < <(compgen -f -- "$prefix")
    for name in "${names[@]}"; do
        if [[ -d $name || $1 != firmware ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        case ${name,,} in
            *.mot | *.sum) COMPREPLY+=("$name") ;;
        esac
    done
}

# What --device can name: the devices `fwload-cli list` shows (A:T and the
# /dev/sgN node) when it answers within two seconds, else the /dev/sg nodes.
_fwload_cli_devices() {
    local listing
    if command -v fwload-cli >/dev/null && listing=$(timeout 2 fwload-cli list 2>/dev/null </dev/null); then
        awk '{ i = ($1 == "*") ? 2 : 1
               if ($i ~ /^[0-9]+:[0-9]+$/) { print $i; if ($(i + 1) ~ /^\/dev\//) print $(i + 1) } }' <<<"$listing"
    else
        compgen -G '/dev/sg*'
    fi
}

_fwload_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= command=${COMP_WORDS[1]} link= word kind
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$_fwload_cli_commands --help --version" -- "$cur")
        return
    fi

    for word in "${COMP_WORDS[@]:2}"; do
        case $word in
            --scsi) link=scsi ;;
            --serial) link=serial ;;
        esac
    done

    kind=$(_fwload_cli_value "$prev")
    case $kind in
        choice\ *)
            mapfile -t COMPREPLY < <(compgen -W "${kind#choice }" -- "$cur")
            return
            ;;
        port)
            mapfile -t COMPREPLY < <(compgen -W "$(compgen -G '/dev/ttyS*'; compgen -G '/dev/ttyUSB*'
                                                  compgen -G '/dev/ttyACM*')" -- "$cur")
            return
            ;;
        device)
            mapfile -t COMPREPLY < <(compgen -W "$(_fwload_cli_devices)" -- "$cur")
            return
            ;;
        folder)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$(_fwload_cli_dequote "$cur")")
            return
            ;;
        file)
            _fwload_cli_files file "$cur"
            return
            ;;
        seconds) return ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_fwload_cli_options "$command" "$link")" -- "$cur")
        return
    fi
    case $(_fwload_cli_words "$command") in
        firmware) _fwload_cli_files firmware "$cur" ;;
        command) mapfile -t COMPREPLY < <(compgen -W "${_fwload_cli_commands% help}" -- "$cur") ;;
    esac
}
complete -F _fwload_cli fwload-cli
