#!/usr/bin/env bash
# The private X display and Wine prefix that the GUI tests run in (Linux host).
#
#   tools/gui-env.sh run -- <command...>   start, run the command inside, stop;
#                                          exits with the command's status
#   tools/gui-env.sh start                 start (or reuse) and print the
#                                          variables as `export` lines for eval
#   tools/gui-env.sh stop                  stop what `start` started
#
# Settings (environment):
#   WINEPREFIX   the prefix to use; default build/wineprefix in this tree
#   FW_DISPLAY   an X display to use instead of starting a private Xvfb
#   WINE64       the Wine loader; default /usr/lib/wine/wine64
# Works unattended (no stdin, CI=true) and may be called again at any time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine=${WINE64:-/usr/lib/wine/wine64}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
state=$WINEPREFIX.gui-env        # display number and Xvfb pid of `start`
wait_limit=30                    # seconds for Xvfb and wineboot to come up

log() { echo "gui-env: $*" >&2; }

# Starts Xvfb on a display it picks itself; sets DISPLAY and xvfb_pid.
start_xvfb() {
    local fdfile
    fdfile=$(mktemp)
    # -displayfd lets the server take the first free display number, so
    # parallel runs never fight over one.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" \
        </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    local i
    for ((i = 0; i < wait_limit * 10; i++)); do
        if [[ -s $fdfile ]]; then
            DISPLAY=:$(tr -dc 0-9 <"$fdfile")
            export DISPLAY
            rm -f "$fdfile"
            return 0
        fi
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
        sleep 0.1
    done
    rm -f "$fdfile"
    kill "$xvfb_pid" 2>/dev/null || true
    log "Xvfb did not start"
    return 1
}

# Creates the prefix once and sets what the tests need: no window manager
# decoration, which takes away a second's delay on every dialog.
init_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [[ -f $WINEPREFIX/.fw-gui-ready ]]; then return 0; fi
    log "initialising $WINEPREFIX"
    # No Mono or Gecko installer prompts in an unattended run.
    WINEDLLOVERRIDES="mscoree=;mshtml=" timeout 120 "$wine" wineboot -i </dev/null >/dev/null 2>&1
    local value
    for value in Managed Decorated; do
        timeout 60 "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /t REG_SZ /d N /f \
            </dev/null >/dev/null 2>&1
    done
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.fw-gui-ready"
}

# COM3 and COM12 besides the machine's own ports, for the tests of the main
# dialog's port list. Wine lists every port of HKLM\Software\Wine\Ports in
# HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and links dosdevices/comN to its value,
# both when its services start, that is at the next wineserver start. The
# values name nothing yet: a port opens only while a test's serial peer has put
# its pseudo-terminal at dosdevices/comN.
init_ports() {
    if [[ -f $WINEPREFIX/.fw-ports-ready ]]; then return 0; fi
    local port
    for port in COM3 COM12; do
        timeout 60 "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ \
            /d "$WINEPREFIX/fw-ports/${port,,}" /f </dev/null >/dev/null 2>&1
    done
    # Restarted now, so that no server of this prefix runs on without them.
    timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w || true
    touch "$WINEPREFIX/.fw-ports-ready"
}

# Starts the display (unless given or already running) and the prefix's
# wineserver; records what it started in $state.
do_start() {
    xvfb_pid=
    local disp pid
    if [[ -n ${FW_DISPLAY:-} ]]; then
        reused=0
        export DISPLAY=$FW_DISPLAY
    elif [[ -f $state ]] && read -r disp pid <"$state" && kill -0 "$pid" 2>/dev/null; then
        export DISPLAY=$disp
        xvfb_pid=$pid
        reused=1
    else
        reused=0
        start_xvfb
    fi
    mkdir -p "$(dirname "$state")"
    echo "$DISPLAY ${xvfb_pid:-0}" >"$state"
    init_prefix
    init_ports
    # One server for the whole run instead of one per program start.
    wineserver -p </dev/null >/dev/null 2>&1 || true
}

do_stop() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
    if [[ -f $state ]]; then
        local disp pid
        read -r disp pid <"$state" || true
        if [[ -n ${pid:-} && $pid != 0 ]] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            local i
            for ((i = 0; i < 50; i++)); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$state"
    fi
}

case ${1:-} in
run)
    shift
    [[ ${1:-} == -- ]] && shift
    if [[ $# -eq 0 ]]; then
        log "usage: $0 run -- <command...>"
        exit 2
    fi
    # A run inside an environment that `start` set up leaves it standing;
    # one that started its own stops it on every way out.
    reused=unknown
    trap '[[ $reused == 0 ]] && do_stop' EXIT
    trap 'exit 130' INT TERM
    do_start
    status=0
    "$@" </dev/null || status=$?
    exit "$status"
    ;;
start)
    do_start
    echo "export DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX WINEDEBUG=-all"
    ;;
stop)
    do_stop
    ;;
*)
    log "usage: $0 run -- <command...> | start | stop"
    exit 2
    ;;
esac
