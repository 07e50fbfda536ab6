#!/usr/bin/env bash
# `make run`: the loader's main job against the simulated scanner.
#  - With a display (DISPLAY set): fwload.exe opens there under Wine, set up
#    against the simulated scanner: its WNASPI32.DLL beside the program and the
#    serial peer on a pseudo-terminal as COM1. It runs until the user leaves it.
#  - Without one: the command-line front end loads a sample firmware file and
#    sends it over SCSI and over a serial line to the simulated scanner; then
#    the dialog program starts on a private virtual display for a screenshot.
# The Makefile has built build/native and build/win64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
wine=/usr/lib/wine/wine64
title="Quorvel High Speed Scanner Download Program"
demo=$root/build/demo-dialog

# A folder of its own for the program and the simulated manager: beside a
# release fwload.exe the DLL would shadow a real ASPI manager.
prepare_dialog() {
  rm -rf "$demo"
  mkdir -p "$demo/samples" "$demo/record"
  cp build/win64/fwload.exe "$demo/"
  cp build/win64/sim/WNASPI32.[dD][lL][lL] "$demo/WNASPI32.DLL"
  python3 tools/make_samples.py "$demo/samples" >/dev/null
  cp sim/configs/default.conf "$demo/scanner.conf"
}

if [ -n "${DISPLAY:-}" ]; then
  prepare_dialog
  # Wine opens COM1 through the link dosdevices/com1 of its prefix: the serial
  # peer puts its pseudo-terminal there for as long as it runs, once Wine's
  # services (which lay the default links) are up.
  FW_DISPLAY=$DISPLAY tools/gui-env.sh run -- bash -c '
    "$1" reg query "HKCU\\Software" >/dev/null 2>&1
    "$2" --config "$3/scanner.conf" --link "$WINEPREFIX/dosdevices/com1" --record "$3/record/serial" &
    peer=$!
    trap "kill $peer 2>/dev/null" EXIT
    cd "$3"
    FWSIM_CONFIG="Z:$3/scanner.conf" FWSIM_RECORD="Z:$3/record/scsi" WINEDLLOVERRIDES=wnaspi32=n \
      "$1" fwload.exe' _ "$wine" "$root/build/native/fwsim-serial" "$demo"
  echo "Sample firmware files: $demo/samples; what the simulated scanner received: $demo/record"
  exit 0
fi

tools/run-demo.sh

printf '\n== 5. The dialog program, on a private virtual display\n'
prepare_dialog
shot=$root/build/screenshots/main-dialog.png
mkdir -p "$(dirname "$shot")"
tools/gui-env.sh run -- bash -c '
  cd "$2"
  "$1" fwload.exe & program=$!
  for i in $(seq 1 100); do
    xwininfo -name "$3" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  geometry=$(xwininfo -name "$3" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{print w\"x\"h\"+\"x\"+\"y}")
  import -window root -crop "$geometry" "$4"
  wineserver -k
  wait $program 2>/dev/null || true
' _ "$wine" "$demo" "$title" "$shot"
echo "Screenshot of the main dialog: $shot"
echo "To use the window itself, run 'make run' with DISPLAY set to an X display (for example DISPLAY=:0 make run)."
