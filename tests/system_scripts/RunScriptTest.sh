#!/usr/bin/env bash
# scripts/run.sh as a newcomer uses it, without a display: the first start, a second
# run.sh while the first runs, SIGTERM and SIGINT to run.sh, and a later start whose
# browser command cannot be started.
#
# Usage: RunScriptTest.sh BIN_DIR (the folder holding tolvane-dovrel and tolvane-refservice)
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)

# The service port 28080 is fixed: in a network namespace of its own the test has it to
# itself. Without one, it needs it free on this machine.
if [ -z "${TDV_TEST_NETNS:-}" ] && unshare --user --map-root-user --net true 2>/dev/null; then
  TDV_TEST_NETNS=1 exec unshare --user --map-root-user --net bash "$0" "$@"
fi
if [ -n "${TDV_TEST_NETNS:-}" ]; then
  ip link set lo up
else
  for port in 28080; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "SKIP: port $port is in use and no network namespace can be made"
      exit 77
    fi
  done
fi

tmp=$(mktemp -d)
started=()  # every process id the test may have to end
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$tmp"/*.out; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# until SECONDS COMMAND...: polls COMMAND every 0.1 s; false when it never held.
until_true() {
  local tries=$(($1 * 10))
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TDV_BIN_DIR="$bin"
lock="$XDG_RUNTIME_DIR/TolvaneMP3.lock"
program="$XDG_DATA_HOME/tolvane-dovrel"
mkdir -p "$program"

# The browser the client starts: records the address it was given.
browser="$tmp/browser"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$tmp" >"$browser"
chmod 755 "$browser"

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
lock_held() { ! flock --nonblock "$lock" true; }
# The command sockets of the client and of the demo peer (without windows).
channel_left() { compgen -G "$XDG_RUNTIME_DIR/tolvane-dovrel/*.sock" >/dev/null; }
in_output() { grep -qF -- "$2" "$1"; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# start_run NAME: run.sh in the background, in a process group of its own as a terminal's
# foreground job is (and so not ignoring SIGINT); sets run_pid, client_pid, peer_pid (the
# demo member's client without windows) and service_pid.
start_run() {
  set -m
  bash "$root/scripts/run.sh" >"$tmp/$1.out" 2>&1 &
  set +m
  run_pid=$!
  started+=("$run_pid")
  until_true 60 in_output "$tmp/$1.out" "You are Logged in as demo" || fail "$1: the client never logged in"
  client_pid=$(pgrep -P "$run_pid" -f "^$bin/tolvane-dovrel --echo-history") || fail "$1: no client under run.sh"
  peer_pid=$(pgrep -P "$run_pid" -f "^$bin/tolvane-dovrel --headless") || fail "$1: no demo peer under run.sh"
  service_pid=$(pgrep -P "$run_pid" -f "^$bin/tolvane-refservice") || fail "$1: no service under run.sh"
  started+=("$client_pid" "$peer_pid" "$service_pid")
  until_true 60 in_output "$XDG_DATA_HOME/tolvane-refservice/demo-peer/history.log" "You are Sharing 5 Files" ||
    fail "$1: the demo peer does not share its five songs"
  [ -S "$XDG_RUNTIME_DIR/tolvane-dovrel/command.sock" ] || fail "$1: the client has no command socket"
}

# stop_run NAME TERM|INT: SIGTERM to run.sh alone, as kill PID does, or SIGINT to its whole
# process group, as Ctrl-C in a terminal does. run.sh must end with both programs,
# freeing the lock and both ports.
stop_run() {
  if [ "$2" = INT ]; then kill -INT -- "-$run_pid"; else kill -TERM "$run_pid"; fi
  until_true 30 gone "$run_pid" || fail "$1: run.sh did not end after SIG$2"
  gone "$client_pid" || fail "$1: the client outlived run.sh"
  gone "$peer_pid" || fail "$1: the demo peer outlived run.sh"
  gone "$service_pid" || fail "$1: the service outlived run.sh"
  lock_held && fail "$1: the single-instance lock is still held"
  channel_left && fail "$1: a command socket is still there"
  port_answers 28080 && fail "$1: the service port still answers"
  return 0
}

# Qt's notices about what the offscreen platform cannot do stay out of the terminal.
no_platform_notices() {
  if grep -E "This plugin does not support|systemTrayWindowChanged" "$tmp/$1.out"; then
    fail "$1: Qt's platform notices reached the terminal"
  fi
}

# 1. The first start, then a second run.sh while it runs; kill PID stops it.
echo "BrowserCommand=$browser" >"$program/deployment.ini"
start_run first
in_output "$tmp/first.out" "No display found: running without windows; the history log follows." ||
  fail "first: no word about running without windows"
in_output "$tmp/first.out" "Initializing" || fail "first: no history in the terminal"
no_platform_notices first

bash "$root/scripts/run.sh" >"$tmp/second.out" 2>&1 || fail "second: run.sh ended with status $?"
[ "$(cat "$tmp/second.out")" = "Tolvane Dovrel is already running: asked it to open the start page." ] ||
  fail "second: unexpected output"
until_true 30 test -s "$tmp/opened" || fail "the running client did not open the start page"
# The very first start opens no page itself: the one address is the second run.sh's.
[ "$(wc -l <"$tmp/opened")" -eq 1 ] && grep -qx "http://127.0.0.1:28080/stuff/mp3start.asp?ID=.*" "$tmp/opened" ||
  fail "opened: $(cat "$tmp/opened")"
gone "$client_pid" && fail "the second run.sh ended the first client"

stop_run first TERM

# 2. A later start (it opens the start page itself) with a browser command that cannot
# start; Ctrl-C stops it.
echo "BrowserCommand=$tmp/no-such-browser" >"$program/deployment.ini"
start_run later
until_true 30 in_output "$tmp/later.out" \
  "Could not start the browser; open http://127.0.0.1:28080/stuff/mp3start.asp?ID=" ||
  fail "later: the history does not say which address to open by hand"
grep -q "by hand$" "$tmp/later.out" || fail "later: the by-hand line is cut short"
no_platform_notices later
stop_run later INT

echo "PASS"
