#!/usr/bin/env bash
# Builds Tolvane Dovrel, starts the reference service on loopback (unless one
# already answers there) and runs the client against it. Extra arguments go to
# the client, e.g. a ticket path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake --preset default >/dev/null
cmake --build --preset default

data="${XDG_DATA_HOME:-$HOME/.local/share}/tolvane-refservice"
mkdir -p "$data"

service_pid=""
if ! (exec 3<>/dev/tcp/127.0.0.1/28080) 2>/dev/null; then
  build/bin/tolvane-refservice --listen 127.0.0.1:28080 --db "$data/service.db" \
    --add-member demo:demo-password >"$data/service.log" 2>&1 &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    grep -q "listening on" "$data/service.log" 2>/dev/null && break
    sleep 0.1
  done
  echo "Reference service on http://127.0.0.1:28080 (log: $data/service.log)"
fi

# The first start of the demo: like an installer, leave a first-run init file that
# signs in as the demo member and shares ~/Music (or the download folder). The
# password bytes are scrambled with the built-in ScrambleKeyB.
program="${XDG_DATA_HOME:-$HOME/.local/share}/tolvane-dovrel"
settings="${XDG_CONFIG_HOME:-$HOME/.config}/tolvane/Software/Tolvane/Dovrel.reg"
if [ $# -eq 0 ] && [ ! -e "$settings" ] && [ ! -e "$program/tdvInit.txt" ]; then
  mkdir -p "$program/Downloads"
  share="$program/Downloads"
  [ -d "$HOME/Music" ] && share="$HOME/Music"
  password="demo-password"
  key="C4187D2E9B60F35AA1D7"
  {
    printf 'DSL\n%s\n%s\ndemo\n%d\n' "$program/Downloads/" "$share" "${#password}"
    for ((i = 0; i < ${#password}; i++)); do
      c=$(printf '%d' "'${password:i:1}")
      k=$((16#${key:$(((i % 10) * 2)):2}))
      printf '%b' "\\x$(printf '%02x' $((c ^ k)))"
    done
  } >"$program/tdvInit.txt"
  echo "First start: signing in as the demo member, sharing $share"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No desktop to show windows on: run without them and show the history here.
  echo "No display found: running without windows; the history log follows."
  export QT_QPA_PLATFORM=offscreen
  set -- --echo-history "$@"
fi
build/bin/tolvane-dovrel "$@"
