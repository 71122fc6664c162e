#!/usr/bin/env bash
# scripts/run.sh as a newcomer uses it, without a display: the first start, a second
# run.sh while the first runs, SIGTERM and SIGINT to run.sh, a later start whose browser
# command cannot be started, and one whose browser command complains and fails. The
# terminal shows the script's lines and the history only.
#
# Usage: RunScriptTest.sh BIN_DIR (the folder holding tolvane-dovrel and tolvane-refservice)
set -euo pipefail
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)

# The service port 28080 is fixed: in a network namespace of its own the test has it to
# itself. Without one, it needs it free on this machine. With a /tmp of its own as well,
# the session can go without a runtime folder, as a newcomer's login on a server does.
if [ -z "${TDV_TEST_NETNS:-}" ] && unshare --user --map-root-user --net --mount true 2>/dev/null; then
  TDV_TEST_NETNS=1 exec unshare --user --map-root-user --net --mount bash "$0" "$@"
fi
private_tmp=""
if [ -n "${TDV_TEST_NETNS:-}" ]; then
  ip link set lo up
  mount -t tmpfs tmpfs /tmp && private_tmp=1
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

export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -m 700 "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# The client's lock and its command sockets, where it puts them with and without a
# runtime folder.
if [ -n "$private_tmp" ]; then
  unset XDG_RUNTIME_DIR
  lock="/tmp/TolvaneMP3-$(id -u).lock"
  sockets="/tmp/tolvane-dovrel-$(id -u)"
else
  export XDG_RUNTIME_DIR="$tmp/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  lock="$XDG_RUNTIME_DIR/TolvaneMP3.lock"
  sockets="$XDG_RUNTIME_DIR/tolvane-dovrel"
fi
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TDV_BIN_DIR="$bin"
program="$XDG_DATA_HOME/tolvane-dovrel"
mkdir -p "$program"

# The browser the client starts: records the address it was given.
browser="$tmp/browser"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$tmp" >"$browser"
chmod 755 "$browser"

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
lock_held() { ! flock --nonblock "$lock" true; }
# The command sockets of the client and of the demo peer (without windows).
channel_left() { compgen -G "$sockets/*.sock" >/dev/null; }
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
  [ -S "$sockets/command.sock" ] || fail "$1: the client has no command socket"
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

# The terminal holds run.sh's own lines and the client's history, nothing else: no
# notice of Qt's about what the offscreen platform cannot do or about the runtime
# folder, nothing a browser command said.
only_script_and_history() {
  local other
  other=$(grep -vE -e "^(Reference service on http://127\.0\.0\.1:28080 \(log: .*\)|First start: signing in as the demo member, sharing .*|Demo member demo-peer shares generated songs from .*|No display found: running without windows; the history log follows\.)$" \
    -e "^(Initializing|Connecting to Tolvane Server\.\.\.|You are Logged in as demo|You are Sharing [0-9]+ Files|Could not start the browser; open http://127\.0\.0\.1:28080/stuff/mp3start\.asp\?ID=[0-9a-f]+ by hand)$" \
    "$tmp/$1.out") && fail "$1: the terminal shows more than the script and the history: $other"
  return 0
}

# 1. The first start, then a second run.sh while it runs; kill PID stops it.
echo "BrowserCommand=$browser" >"$program/deployment.ini"
start_run first
in_output "$tmp/first.out" "No display found: running without windows; the history log follows." ||
  fail "first: no word about running without windows"
in_output "$tmp/first.out" "Initializing" || fail "first: no history in the terminal"
only_script_and_history first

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
only_script_and_history later
stop_run later INT

# 3. A browser command that starts, complains as xdg-open does on a machine without a
# browser, and fails: the same by-hand line, and none of its words in the terminal.
complaining="$tmp/complaining-browser"
printf '#!/bin/sh\necho "xdg-open: no method available for opening $1" >&2\necho "www-browser: not found"\nexit 3\n' \
  >"$complaining"
chmod 755 "$complaining"
echo "BrowserCommand=$complaining" >"$program/deployment.ini"
start_run failing
until_true 30 in_output "$tmp/failing.out" \
  "Could not start the browser; open http://127.0.0.1:28080/stuff/mp3start.asp?ID=" ||
  fail "failing: a browser command that fails gives no by-hand line"
only_script_and_history failing
stop_run failing TERM

echo "PASS"
