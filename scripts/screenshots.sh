#!/usr/bin/env bash
# Takes the README's pictures again: the main window with transfers and the options dialog
# on a virtual X display with a window manager, and the web site's results in headless
# Chromium against a reference service on loopback whose second member shares the demo's
# songs. Writes docs/screenshots/*.png.
#
#   scripts/screenshots.sh [OUT_DIR]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/screenshots}"
port="${TDV_SCREENSHOT_PORT:-28091}"
bin="$root/build/bin"
mkdir -p "$out"

for tool in Xvfb openbox chromium curl; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/deps.sh)" >&2; exit 1; }
done
cmake --preset default >/dev/null
cmake --build --preset default --target tdv-screenshots tolvane-dovrel tolvane-refservice tdv-demo-songs \
  --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The windows, on a display of their own with a window manager drawing their frames.
exec 9>"$work/display"
Xvfb -displayfd 9 -nolisten tcp -screen 0 1366x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(tr -d '[:space:]' <"$work/display")"
DISPLAY="$display" openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work" "$bin/tdv-screenshots" "$out"

# The site's results for the demo's songs, shared by a client without windows.
"$bin/tolvane-refservice" --listen "127.0.0.1:$port" --db "$work/service.db" \
  --add-member demo:demo-password --add-member demo-peer:demo-peer-password >"$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "listening on" "$work/service.log" 2>/dev/null && break; sleep 0.1; done
peer="$work/peer"
mkdir -p "$peer/Downloads"
"$bin/tdv-demo-songs" "$peer/Shared"
# The first-run init file of the demo member (password bytes scrambled with ScrambleKeyB).
password=demo-peer-password key=C4187D2E9B60F35AA1D7
{
  printf 'DSL\n%s\n%s\n%s\n%d\n' "$peer/Downloads/" "$peer/Shared" demo-peer "${#password}"
  for ((i = 0; i < ${#password}; i++)); do
    c=$(printf '%d' "'${password:i:1}")
    k=$((16#${key:$(((i % 10) * 2)):2}))
    printf '%b' "\\x$(printf '%02x' $((c ^ k)))"
  done
} >"$peer/tdvInit.txt"
cat >"$work/deployment.ini" <<INI
DefaultServiceHost=127.0.0.1:$port
INI
"$bin/tolvane-dovrel" --headless --home "$peer" --deployment "$work/deployment.ini" >"$peer/history.log" 2>&1 &
pids+=($!)
page="http://127.0.0.1:$port/stuff/mp3search.asp?Search=.&Sort=name&Order=asc"
for _ in $(seq 150); do curl -fs "$page" | grep -q "Tolvane Theme" && break; sleep 0.2; done
curl -fs "$page" | grep -q "Tolvane Theme" || { echo "screenshots: the songs were not shared" >&2; cat "$peer/history.log" >&2; exit 1; }
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/chromium" \
  --window-size=900,420 --hide-scrollbars --screenshot="$out/site-results.png" "$page" >/dev/null 2>&1
echo "$out/site-results.png"
