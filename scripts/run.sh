#!/usr/bin/env bash
# Builds Tolvane Dovrel, starts the reference service on loopback (unless one
# already answers there) and runs the client against it. Extra arguments go to
# the client, e.g. a ticket path. With TDV_BIN_DIR set, runs the programs already
# built in that folder and builds nothing.
#
# With the service it starts, a second demo member ("demo-peer") shares a few generated
# songs from a client without windows, so that a first search on the start page finds
# something to download; TDV_DEMO_PEER=0 leaves it out.
#
# Ctrl-C or SIGTERM (kill PID) stops the clients and the service this script started.
set -euo pipefail
bin="${TDV_BIN_DIR:-}"
if [ -n "$bin" ]; then bin=$(cd "$bin" && pwd); fi
cd "$(dirname "$0")/.."

if [ -z "$bin" ]; then
  scripts/deps.sh
  cmake --preset default >/dev/null
  # The two programs only, on every core; the tests are scripts/test.sh's.
  cmake --build --preset default --target tolvane-dovrel tolvane-refservice tdv-demo-songs \
    --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  bin=build/bin
fi

no_display=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  no_display=1
  export QT_QPA_PLATFORM=offscreen
fi

# The client's single-instance lock (flock): held while a client runs.
lock="${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/TolvaneMP3.lock}"
lock="${lock:-/tmp/TolvaneMP3-$(id -u).lock}"
already_running=""
if [ -e "$lock" ]; then
  held=0
  flock --nonblock --conflict-exit-code 75 "$lock" true 2>/dev/null || held=$?
  [ "$held" -eq 75 ] && already_running=1
fi

if [ -n "$already_running" ]; then
  # This client only hands its argument to the running one and ends.
  "$bin/tolvane-dovrel" "$@"
  if [ $# -eq 0 ]; then
    echo "Tolvane Dovrel is already running: asked it to open the start page."
  else
    echo "Tolvane Dovrel is already running: handed it $*."
  fi
  exit 0
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/tolvane-refservice"
mkdir -p "$data"

service_pid=""
client_pid=""
peer_pid=""
stop_service() {
  if [ -n "$peer_pid" ]; then
    kill -TERM "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
# A signal reaches the client, and the script waits for it before stopping the service.
# (The client runs as a background job, which ignores SIGINT: every signal goes on as
# SIGTERM.) Before the client runs, a signal just ends the script.
on_signal() {
  if [ -n "$client_pid" ]; then
    kill -TERM "$client_pid" 2>/dev/null || true
  else
    exit 143
  fi
}
trap stop_service EXIT
trap on_signal TERM INT HUP

if ! (exec 3<>/dev/tcp/127.0.0.1/28080) 2>/dev/null; then
  "$bin/tolvane-refservice" --listen 127.0.0.1:28080 --db "$data/service.db" \
    --add-member demo:demo-password --add-member demo-peer:demo-peer-password >"$data/service.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 50); do
    grep -q "listening on" "$data/service.log" 2>/dev/null && break
    sleep 0.1
  done
  echo "Reference service on http://127.0.0.1:28080 (log: $data/service.log)"
fi

# A first-run init file, as an installer leaves one: connection type, download folder,
# shared folder, member and password (its bytes scrambled with the built-in ScrambleKeyB).
write_init_file() {  # FILE DOWNLOADS SHARED MEMBER PASSWORD
  local password="$5" key="C4187D2E9B60F35AA1D7" i c k
  {
    printf 'DSL\n%s\n%s\n%s\n%d\n' "$2" "$3" "$4" "${#password}"
    for ((i = 0; i < ${#password}; i++)); do
      c=$(printf '%d' "'${password:i:1}")
      k=$((16#${key:$(((i % 10) * 2)):2}))
      printf '%b' "\\x$(printf '%02x' $((c ^ k)))"
    done
  } >"$1"
}

# The first start of the demo signs in as the demo member and shares ~/Music (or the
# download folder).
program="${XDG_DATA_HOME:-$HOME/.local/share}/tolvane-dovrel"
settings="${XDG_CONFIG_HOME:-$HOME/.config}/tolvane/Software/Tolvane/Dovrel.reg"
if [ $# -eq 0 ] && [ ! -e "$settings" ] && [ ! -e "$program/tdvInit.txt" ]; then
  mkdir -p "$program/Downloads"
  share="$program/Downloads"
  [ -d "$HOME/Music" ] && share="$HOME/Music"
  write_init_file "$program/tdvInit.txt" "$program/Downloads/" "$share" demo demo-password
  echo "First start: signing in as the demo member, sharing $share"
fi

# The second demo member, beside the service this script started.
if [ -n "$service_pid" ] && [ "${TDV_DEMO_PEER:-1}" != 0 ]; then
  peer="$data/demo-peer"
  if [ ! -e "$peer/registry" ]; then
    mkdir -p "$peer/Downloads"
    "$bin/tdv-demo-songs" "$peer/Shared"
    write_init_file "$peer/tdvInit.txt" "$peer/Downloads/" "$peer/Shared" demo-peer demo-peer-password
  fi
  "$bin/tolvane-dovrel" --headless --home "$peer" >"$peer/history.log" 2>&1 &
  peer_pid=$!
  echo "Demo member demo-peer shares generated songs from $peer/Shared (history: $peer/history.log)"
fi

if [ -n "$no_display" ]; then
  # No desktop to show windows on: run without them and show the history here.
  echo "No display found: running without windows; the history log follows."
  set -- --echo-history "$@"
fi

"$bin/tolvane-dovrel" "$@" &
client_pid=$!
status=0
while :; do
  wait "$client_pid" && status=0 || status=$?
  # wait also returns when a trapped signal arrives; go on until the client has ended.
  kill -0 "$client_pid" 2>/dev/null || break
done
exit "$status"
