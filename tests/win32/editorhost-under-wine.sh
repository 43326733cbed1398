#!/usr/bin/env bash
# Steinberg's sample host `editorhost`, built from the SDK with mingw-w64,
# opens the Windows module's editor under Wine (run inside an X server, e.g.
# xvfb-run): at 96 and 144 dpi (Wine's LogPixels) the host's window takes the
# editor's designed size (1450 x 750) times the scale, and the host exits 0
# when its window is closed.
# Usage: editorhost-under-wine.sh editorhost.exe bundle-folder
set -euo pipefail
editorhost=$1
bundle=$2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX
WINEPREFIX=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
"$wine" wineboot -i >/dev/null 2>&1 || true

failed=0
for case in "96 1450x750" "144 2175x1125"; do
  read -r dpi expected <<<"$case"
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wineserver" -w # the next process reads the setting afresh
  log="$WINEPREFIX/editorhost-$dpi.log"
  "$wine" "$editorhost" "Z:$bundle" >"$log" 2>&1 &
  host=$!
  size=""
  for _ in $(seq 1 60); do
    size=$(xwininfo -root -tree 2>/dev/null | sed -nE 's/.*"Editor": \("editorhost.exe".* ([0-9]+x[0-9]+)\+.*/\1/p' | head -1)
    [ "$size" = "$expected" ] && break
    sleep 0.5
  done
  # The window's close message, as its close button sends it.
  "$wine" taskkill /im editorhost.exe >/dev/null 2>&1 || true
  status=0
  timeout 30 tail --pid="$host" -f /dev/null || status=124
  wait "$host" || status=$?
  if [ "$size" != "$expected" ]; then
    echo "editorhost at $dpi dpi: window ${size:-not found}, expected $expected" >&2
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "editorhost at $dpi dpi: exit status $status" >&2
    cat "$log" >&2
    failed=1
  else
    echo "editorhost at $dpi dpi: window $size, exit 0"
  fi
done
exit $failed
