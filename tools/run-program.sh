#!/usr/bin/env bash
# `make run`: starts the dialog program under Wine. On a machine with a display
# it opens there and runs until the user leaves it; without one it starts on a
# private virtual display, saves a screenshot of the main dialog and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$root/build/win64/fwload.exe
title="Quorvel High Speed Scanner Download Program"
wine=/usr/lib/wine/wine64

if [ -n "${DISPLAY:-}" ]; then
  echo "Starting fwload.exe on display $DISPLAY (leave it with Cancel)."
  FW_DISPLAY=$DISPLAY exec tools/gui-env.sh run -- "$wine" "$exe"
fi

shot=$root/build/screenshots/main-dialog.png
mkdir -p "$(dirname "$shot")"
tools/gui-env.sh run -- bash -c '
  "$1" "$2" & program=$!
  for i in $(seq 1 100); do
    xwininfo -name "$3" >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  geometry=$(xwininfo -name "$3" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{print w\"x\"h\"+\"x\"+\"y}")
  import -window root -crop "$geometry" "$4"
  wineserver -k
  wait $program 2>/dev/null || true
' _ "$wine" "$exe" "$title" "$shot"
echo "No display here: the program ran on a private virtual display."
echo "Screenshot of the main dialog: $shot"
echo "To use the window itself, run 'make run' with DISPLAY set to an X display (for example DISPLAY=:0 make run)."
