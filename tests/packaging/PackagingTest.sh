#!/usr/bin/env bash
# What `cmake --install` and the Debian packages put in place, checked the way the desktop,
# a browser's "open with" and dpkg read it.
#
# Usage: PackagingTest.sh CHECK BUILD_DIR VERSION
#   install      installs under a prefix and under DESTDIR with the /usr prefix: both programs,
#                entries that validate, the ticket type, the icon, the autostart entry
#   lookup       the MIME database and the menu cache made from an install know a .tdm file
#                as a ticket and offer the client for it
#   deb          cpack -G DEB: the two packages' files, dependencies, conffiles and
#                maintainer scripts
#   lintian      both packages pass lintian without errors or warnings
#   man          every switch the programs' --help names is in their manual page
#   deb-install  dpkg installs both packages in a private overlay of /usr, /etc and /var: the
#                triggers of the desktop's packages register the client, the programs run,
#                the service's unit runs as its user, the installed client logs in to it
#                without windows and out at SIGTERM, purge removes everything
# CMAKE and CPACK name the cmake and cpack of the build (default: from PATH).
set -euo pipefail
check=$1
build=$(cd "$2" && pwd)
version=$3
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
here=$(cd "$(dirname "$0")" && pwd)

# A service a check started ends with the check, however it ends.
service_pid=""
# Both write to stderr, so a message from inside a command substitution (deb=$(build_deb ...))
# still reaches the test's output rather than the variable.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "$service_pid" ]; then kill -TERM "$service_pid" 2>/dev/null || true; fi
  exit 1
}
skip() {
  echo "SKIP: $*" >&2
  exit 77
}
need() {
  local tool
  for tool; do command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh installs it)"; done
}

source_dir=$(cd "$here/../.." && pwd)
ticket_type=application/x-tolvane-ticket
desktop_id=tolvane-dovrel.desktop

# entry_value FILE KEY: the value of KEY in the [Desktop Entry] group.
entry_value() {
  awk -v key="$2" '
    /^\[/ { group = $0; next }
    group == "[Desktop Entry]" && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

# validates FILE: desktop-file-validate finds neither errors nor warnings (hints may stay).
validates() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || fail "$1 does not validate: $out"
  if grep -v ": hint: " <<<"$out" | grep . >/dev/null; then fail "$1: $out"; fi
}

# png_size FILE: "WIDTHxHEIGHT" of a PNG, or nothing when the file is not one.
png_size() {
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || return 0
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }')
  echo "${w}x$h"
}

# check_tree PREFIX AUTOSTART_DIR: an installed tree holds what the desktop needs.
check_tree() {
  local prefix=$1 autostart=$2/$desktop_id
  local menu=$prefix/share/applications/$desktop_id mime=$prefix/share/mime/packages/tolvane-dovrel.xml
  local program
  for program in tolvane-dovrel tolvane-refservice; do
    [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is missing or not executable"
  done
  [ -f "$menu" ] || fail "no menu entry at $menu"
  [ -f "$autostart" ] || fail "no autostart entry at $autostart"
  validates "$menu"
  validates "$autostart"

  # The desktop runs the Exec line with the ticket's path in place of %f; the program is
  # found on PATH, so it must be the installed program's name.
  [ "$(entry_value "$menu" Exec)" = "tolvane-dovrel %f" ] || fail "menu Exec: $(entry_value "$menu" Exec)"
  tr ';' '\n' <<<"$(entry_value "$menu" MimeType)" | grep -x "$ticket_type" >/dev/null ||
    fail "menu MimeType does not name $ticket_type: $(entry_value "$menu" MimeType)"
  [ "$(entry_value "$autostart" Exec)" = "tolvane-dovrel none" ] ||
    fail "autostart Exec: $(entry_value "$autostart" Exec)"

  grep -q "<mime-type type=\"$ticket_type\">" "$mime" || fail "$mime does not define $ticket_type"
  grep -q '<glob pattern="\*\.tdm"/>' "$mime" || fail "$mime does not name *.tdm"

  # Every icon is a PNG of the size its folder names; the icon theme requires 48x48.
  local icon file size
  icon=$(entry_value "$menu" Icon)
  [ "$(entry_value "$autostart" Icon)" = "$icon" ] || fail "the two entries name different icons"
  [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon named $icon"
  for file in "$prefix"/share/icons/hicolor/*/apps/"$icon".png; do
    size=$(basename "$(dirname "$(dirname "$file")")")
    [ "$(png_size "$file")" = "$size" ] || fail "$file is not a $size PNG"
  done
}

# as_user DATA_HOME PATH_HEAD COMMAND...: runs COMMAND as a desktop session without a
# desktop environment would, with its own home and settings.
as_user() {
  local data=$1 path_head=$2
  shift 2
  env -i HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" ${data:+XDG_DATA_HOME="$data"} \
    PATH="$path_head${path_head:+:}/usr/bin:/bin" LANG=C.UTF-8 "$@"
}

# check_lookup DATA_HOME PATH_HEAD: with the data directories as given, a ticket file is
# recognised by its name and the client is offered for it, both through xdg-utils (what
# xdg-open and Chromium use) and through GIO (what GTK browsers' "open with" use).
check_lookup() {
  local data=$1 path_head=$2 name kind
  mkdir -p "$tmp/home" "$tmp/config" "$tmp/files"
  # A ticket's bytes say nothing of its type: the name alone must do.
  while read -r name kind; do
    printf 'ID=7\001\002 not a known format\n' >"$tmp/files/$name"
    local got
    got=$(as_user "$data" "$path_head" xdg-mime query filetype "$tmp/files/$name")
    if [ "$kind" = ticket ]; then
      [ "$got" = "$ticket_type" ] || fail "xdg-mime: $name is $got"
    else
      [ "$got" != "$ticket_type" ] || fail "xdg-mime: $name taken for a ticket"
    fi
    got=$(as_user "$data" "$path_head" gio info -a standard::content-type "$tmp/files/$name" |
      sed -n 's/^ *standard::content-type: //p')
    if [ "$kind" = ticket ]; then
      [ "$got" = "$ticket_type" ] || fail "gio: $name is $got"
    else
      [ "$got" != "$ticket_type" ] || fail "gio: $name taken for a ticket"
    fi
  done <<'EOF'
download.tdm ticket
Song-List.TDM ticket
download.tdm.part other
download.tdmx other
tdm other
EOF

  local default
  default=$(as_user "$data" "$path_head" xdg-mime query default "$ticket_type")
  [ "$default" = "$desktop_id" ] || fail "xdg-mime offers '$default' for tickets"
  as_user "$data" "$path_head" gio mime "$ticket_type" >"$tmp/gio-mime.out"
  sed -n '/^Registered applications:/,/^[^[:space:]]/p' "$tmp/gio-mime.out" | grep -x "[[:space:]]*$desktop_id" >/dev/null ||
    fail "GIO does not register the client for tickets: $(cat "$tmp/gio-mime.out")"

  # The README's way of making the client the default: then GIO names it as the default too.
  as_user "$data" "$path_head" xdg-mime default "$desktop_id" "$ticket_type"
  # grep reads the whole output (no -q): an early exit would fail the pipeline on the writer's SIGPIPE.
  as_user "$data" "$path_head" gio mime "$ticket_type" | grep "^Default application .*: $desktop_id$" >/dev/null ||
    fail "after xdg-mime default, GIO names another default"
}

# build_debs DIR: builds both packages into DIR.
build_debs() {
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$1" >"$1/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$1/cpack.log")"
  local package
  for package in tolvane-dovrel tolvane-refservice; do
    [ -f "$1/${package}_${version}_$(dpkg --print-architecture).deb" ] ||
      fail "cpack made no $package package: $(ls "$1")"
  done
  local debs=("$1"/*.deb)
  [ "${#debs[@]}" -eq 2 ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
}

# deb_of DIR PACKAGE: the path of PACKAGE's .deb in DIR.
deb_of() {
  echo "$1/${2}_${version}_$(dpkg --print-architecture).deb"
}

# switches_of PROGRAM: the switches its --help names, one a line; for the client before it
# has a --help of its own, the switches its command-line parser takes.
switches_of() {
  local out status=0
  out=$(QT_QPA_PLATFORM=offscreen "$build/bin/$1" --help 2>/dev/null) || status=$?
  if [ "$status" = 0 ] && grep -q -- '--' <<<"$out"; then
    grep -o -- '--[a-z][a-z-]*' <<<"$out" | sort -u
  elif [ "$1" = tolvane-dovrel ]; then
    grep -ho -- '"--[a-z][a-z-]*"' "$source_dir"/core/CommandLine.cpp | tr -d '"' | sort -u
  else
    fail "$1 --help: status $status: $out"
  fi
}

# service_login PORT: logs a guest in as the client does; prints the reply.
service_login() {
  local body="IP=10.0.0.7&Port=6699&Speed=DSL&TolvID=Visitor&TolvPW=Kestrel&AcceptChat=1&behindFW=0&Version=1.65a"
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'POST /stuff/tdv/MP3login.asp HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n%s' \
    "${#body}" "$body" >&3
  timeout 10 cat <&3
  exec 3<&-
}

# admin_get PORT TOKEN PATH: an admin page's reply.
admin_get() {
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Admin-Token: %s\r\n\r\n' "$3" "$2" >&3
  timeout 10 cat <&3
  exec 3<&-
}

# check_service_unit: the installed unit's ExecStart, with its settings file, runs as the
# service's user and serves: a client logs in, and the data lands in the state folder.
check_service_unit() {
  local unit=/lib/systemd/system/tolvane-refservice.service
  [ -f "$unit" ] || fail "no system unit at $unit"
  local user exec_start env_file
  user=$(sed -n 's/^User=//p' "$unit")
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  env_file=$(sed -n 's/^EnvironmentFile=//p' "$unit")
  [ "$user" = tolvane-refservice ] || fail "the unit runs as '$user'"
  getent passwd "$user" >/dev/null || fail "postinst made no user $user"
  for option in NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes \
    StateDirectory=tolvane-refservice; do
    grep -qx "$option" "$unit" || fail "the unit lacks $option"
  done
  [ -f "$env_file" ] || fail "no settings file $env_file"
  grep -qx 'LISTEN=127.0.0.1:28080' "$env_file" || fail "the service does not listen on loopback by default"
  [ "$(stat -c '%U %a' /var/lib/tolvane-refservice)" = "$user 700" ] ||
    fail "state folder: $(stat -c '%U %a' /var/lib/tolvane-refservice)"

  # As systemd would: the settings file's variables, then ExecStart as the user.
  ip link set lo up
  start_unit() {
    (
      set -a
      . "$env_file"
      set +a
      eval "exec setpriv --reuid=$user --regid=$user --init-groups $exec_start"
    ) >"$tmp/service.out" 2>&1 &
    service_pid=$!
    local i
    for i in $(seq 100); do
      grep -q '^listening on' "$tmp/service.out" && break
      sleep 0.1
    done
    grep -q '^listening on 127.0.0.1:28080$' "$tmp/service.out" || fail "the service did not start: $(cat "$tmp/service.out")"
  }
  stop_unit() {
    kill -TERM "$service_pid"
    local status=0
    wait "$service_pid" || status=$?
    service_pid=""
    [ "$status" = 0 ] || fail "the service ended with status $status: $(cat "$tmp/service.out")"
  }
  start_unit
  local reply token i
  reply=$(service_login 28080)
  grep -q '^Good?' <<<"$(tail -n1 <<<"$reply")" || fail "login: $reply"
  token=$(cat /var/lib/tolvane-refservice/admin-token)
  admin_get 28080 "$token" /admin/sessions | grep -q Visitor || fail "the admin pages do not list the session"

  # The installed client, without windows, logs in to it with the built-in deployment
  # (which names this address) and logs out at SIGTERM.
  mkdir -p "$tmp/headless" "$tmp/runtime"
  chmod 0700 "$tmp/runtime"
  env -i HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" PATH=/usr/bin:/bin \
    LANG=C.UTF-8 tolvane-dovrel --headless --home "$tmp/headless" >"$tmp/headless.out" 2>&1 &
  local headless=$!
  for i in $(seq 300); do
    grep -q 'You are Logged in as' "$tmp/headless.out" && break
    sleep 0.1
  done
  grep -q 'You are Logged in as Visitor' "$tmp/headless.out" ||
    { kill -TERM "$headless"; fail "the client did not log in: $(cat "$tmp/headless.out")"; }
  kill -TERM "$headless"
  wait "$headless" || fail "the client ended with status $?: $(cat "$tmp/headless.out")"
  admin_get 28080 "$token" /admin/sessions | grep -c ' out$' | grep -qx 1 ||
    fail "the client's logout did not reach the service: $(admin_get 28080 "$token" /admin/sessions)"
  local file
  for file in /var/lib/tolvane-refservice/service.db /var/lib/tolvane-refservice/admin-token; do
    [ "$(stat -c '%U %a' "$file")" = "$user 600" ] || fail "$file: $(stat -c '%U %a' "$file")"
  done
  # A restart keeps the sessions and the token.
  admin_get 28080 "$token" /admin/sessions >"$tmp/sessions.before"
  stop_unit
  start_unit
  grep -q '^admin token in /var/lib/tolvane-refservice/admin-token$' "$tmp/service.out" ||
    fail "the restarted service made a new token: $(cat "$tmp/service.out")"
  admin_get 28080 "$token" /admin/sessions | diff "$tmp/sessions.before" - >"$tmp/sessions.diff" ||
    fail "a restart lost sessions: $(cat "$tmp/sessions.diff")"
  stop_unit
}

# Runs inside the private mount namespace of deb-install.
if [ "$check" = deb-install-inside ]; then
  tmp=$4
  debs=$5
  for dir in usr etc var; do
    mkdir -p "$tmp/overlay/$dir/upper" "$tmp/overlay/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$tmp/overlay/$dir/upper,workdir=$tmp/overlay/$dir/work" "/$dir" ||
      skip "cannot lay an overlay over /$dir here"
  done
  if dpkg-query -W tolvane-dovrel tolvane-refservice >/dev/null 2>&1 || grep -q "$ticket_type" /usr/share/mime/globs2 ||
    getent passwd tolvane-refservice >/dev/null; then
    skip "tolvane-dovrel or tolvane-refservice is already installed on this machine"
  fi

  # What is there before, to compare with what purge leaves.
  snapshot() { find /etc /usr /var/lib /lib/systemd -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune -o -print | sort; }
  snapshot >"$tmp/before"
  dpkg -i "$(deb_of "$debs" tolvane-dovrel)" "$(deb_of "$debs" tolvane-refservice)" >"$tmp/dpkg.log" 2>&1 ||
    fail "dpkg -i failed: $(cat "$tmp/dpkg.log")"
  check_tree /usr /etc/xdg/autostart
  grep -q ":$ticket_type:\*\.tdm$" /usr/share/mime/globs2 || fail "the MIME database was not brought up to date"
  grep -q "^$ticket_type=.*$desktop_id" /usr/share/applications/mimeinfo.cache ||
    fail "the menu cache was not brought up to date"
  check_lookup "$tmp/empty-data-home" ""
  # The programs load every library they link from the installed dependencies.
  for program in tolvane-dovrel tolvane-refservice; do
    status=0
    as_user "" "" "$program" --no-such-switch >"$tmp/run.out" 2>&1 || status=$?
    [ "$status" = 2 ] && grep -qi "unknown switch" "$tmp/run.out" ||
      fail "installed $program: status $status: $(cat "$tmp/run.out")"
  done

  check_service_unit
  # The user unit of the client without windows keeps its program folder in the user's data folder.
  user_unit=/usr/lib/systemd/user/tolvane-dovrel-headless.service
  [ "$(sed -n 's/^ExecStart=//p' "$user_unit")" = \
    "/usr/bin/tolvane-dovrel --headless --home %h/.local/share/tolvane-dovrel-headless" ] ||
    fail "$user_unit: $(grep ExecStart "$user_unit")"

  dpkg --purge tolvane-dovrel tolvane-refservice >"$tmp/purge.log" 2>&1 ||
    fail "dpkg --purge failed: $(cat "$tmp/purge.log")"
  for file in /usr/bin/tolvane-dovrel /usr/bin/tolvane-refservice /usr/share/applications/$desktop_id \
    /usr/share/mime/packages/tolvane-dovrel.xml /etc/xdg/autostart/$desktop_id /var/lib/tolvane-refservice \
    /etc/tolvane-refservice /lib/systemd/system/tolvane-refservice.service; do
    [ ! -e "$file" ] || fail "$file is left after purge"
  done
  ! getent passwd tolvane-refservice >/dev/null || fail "the user tolvane-refservice is left after purge: $(cat "$tmp/purge.log")"
  ! getent group tolvane-refservice >/dev/null || fail "the group tolvane-refservice is left after purge"
  ! grep -q "$ticket_type" /usr/share/mime/globs2 || fail "the MIME database still knows tickets after purge"
  # Beyond those: nothing of either package, only what the triggers' caches changed back.
  snapshot >"$tmp/after"
  comm -13 "$tmp/before" "$tmp/after" | grep -E 'tolvane|tdv' >"$tmp/left" &&
    fail "left after purge: $(cat "$tmp/left")"
  echo PASS
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case "$check" in
install)
  need desktop-file-validate
  # A prefix of one's own keeps the autostart entry under it; the /usr prefix puts it
  # where the desktop reads it, as GNUInstallDirs places configuration.
  "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || fail "install: $(cat "$tmp/install.log")"
  check_tree "$tmp/prefix" "$tmp/prefix/etc/xdg/autostart"

  DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/install.log" ||
    fail "install: $(cat "$tmp/install.log")"
  check_tree "$tmp/root/usr" "$tmp/root/etc/xdg/autostart"
  [ ! -e "$tmp/root/usr/etc" ] || fail "the /usr prefix installed under /usr/etc"
  # The manifest (what an uninstall removes) names exactly the files under DESTDIR.
  sort "$build/install_manifest.txt" >"$tmp/manifest"
  (cd "$tmp/root" && find . -type f | sed 's/^\.//' | sort) >"$tmp/files"
  diff "$tmp/manifest" "$tmp/files" >"$tmp/manifest.diff" ||
    fail "install manifest and installed files differ: $(cat "$tmp/manifest.diff")"
  ;;
lookup)
  need xdg-mime mimetype gio update-mime-database update-desktop-database
  # The install's own share folder as the user's data folder: the two tools do to it what
  # the triggers of their packages do to /usr/share.
  "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" || fail "install: $(cat "$tmp/install.log")"
  data=$tmp/prefix/share
  as_user "$data" "" update-mime-database "$data/mime" 2>"$tmp/mime.err" ||
    fail "update-mime-database: $(cat "$tmp/mime.err")"
  [ ! -s "$tmp/mime.err" ] || fail "update-mime-database: $(cat "$tmp/mime.err")"
  update-desktop-database "$data/applications" || fail "update-desktop-database failed"
  check_lookup "$data" "$tmp/prefix/bin"
  ;;
deb)
  need dpkg-deb
  mkdir "$tmp/deb"
  build_debs "$tmp/deb"
  client=$(deb_of "$tmp/deb" tolvane-dovrel)
  service=$(deb_of "$tmp/deb" tolvane-refservice)
  # deb_field DEB FIELD PACKAGE...: each PACKAGE is named in FIELD.
  deb_names() {
    local deb=$1 field=$2 package value
    shift 2
    value=$(dpkg-deb -f "$deb" "$field")
    for package; do
      tr ',' '\n' <<<"$value" | grep -Eq "^ *$package( |$)" || fail "$(basename "$deb") $field lacks $package: $value"
    done
  }
  for deb in "$client" "$service"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
    deb_names "$deb" Depends libc6 libsodium23
  done
  deb_names "$client" Depends libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libcurl4
  deb_names "$service" Depends libsqlite3-0 libcpp-httplib0.11 adduser
  ! dpkg-deb -f "$service" Depends | grep -q qt6 || fail "the service depends on Qt: $(dpkg-deb -f "$service" Depends)"

  # Each package's files where the system reads them, and none under /usr/local or /usr/etc.
  contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
  contents "$client" >"$tmp/client.contents"
  contents "$service" >"$tmp/service.contents"
  for file in ./usr/bin/tolvane-dovrel ./usr/share/applications/$desktop_id \
    ./usr/share/mime/packages/tolvane-dovrel.xml ./usr/share/icons/hicolor/48x48/apps/tolvane-dovrel.png \
    ./etc/xdg/autostart/$desktop_id ./usr/lib/systemd/user/tolvane-dovrel-headless.service \
    ./usr/share/man/man1/tolvane-dovrel.1.gz ./usr/share/doc/tolvane-dovrel/copyright \
    ./usr/share/doc/tolvane-dovrel/changelog.gz; do
    grep -qx "$file" "$tmp/client.contents" || fail "tolvane-dovrel lacks $file"
  done
  for file in ./usr/bin/tolvane-refservice ./usr/libexec/tolvane-refservice/tolvane-refservice-hasher \
    ./usr/bin/tdv-demo-songs ./lib/systemd/system/tolvane-refservice.service \
    ./etc/tolvane-refservice/refservice.conf ./etc/tolvane-refservice/deployment.ini \
    ./usr/share/man/man1/tolvane-refservice.1.gz ./usr/share/man/man1/tdv-demo-songs.1.gz \
    ./usr/share/doc/tolvane-refservice/copyright ./usr/share/doc/tolvane-refservice/changelog.gz; do
    grep -qx "$file" "$tmp/service.contents" || fail "tolvane-refservice lacks $file"
  done
  grep -x './usr/bin/tolvane-refservice' "$tmp/client.contents" && fail "the client package holds the service"
  grep -Eh '^\./usr/(local|etc)/' "$tmp/client.contents" "$tmp/service.contents" &&
    fail "a package installs under /usr/local or /usr/etc"

  # The autostart entry and the service's settings are the administrator's to edit; the
  # client's caches are brought up to date by the triggers of shared-mime-info,
  # desktop-file-utils and the icon theme, so it carries no maintainer script. The
  # service's scripts make and remove its user.
  [ "$(dpkg-deb -I "$client" conffiles)" = "/etc/xdg/autostart/$desktop_id" ] ||
    fail "client conffiles: $(dpkg-deb -I "$client" conffiles)"
  [ "$(dpkg-deb -I "$service" conffiles | sort | tr '\n' ' ')" = \
    "/etc/tolvane-refservice/deployment.ini /etc/tolvane-refservice/refservice.conf " ] ||
    fail "service conffiles: $(dpkg-deb -I "$service" conffiles)"
  mkdir "$tmp/control" "$tmp/service-control"
  dpkg-deb -e "$client" "$tmp/control"
  dpkg-deb -e "$service" "$tmp/service-control"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$tmp/control/$script" ] || fail "the client package has a $script script"
  done
  for script in postinst postrm; do
    [ -x "$tmp/service-control/$script" ] || fail "the service package has no $script script"
  done

  # The unpacked client passes the same checks as an install.
  need desktop-file-validate
  dpkg-deb -x "$client" "$tmp/unpacked"
  dpkg-deb -x "$service" "$tmp/unpacked"
  check_tree "$tmp/unpacked/usr" "$tmp/unpacked/etc/xdg/autostart"
  ;;
lintian)
  need dpkg-deb lintian
  mkdir "$tmp/deb"
  build_debs "$tmp/deb"
  # Errors and warnings, each line naming its tag (the default level shows no more).
  lintian --tag-display-limit 0 "$tmp"/deb/*.deb >"$tmp/lintian.out" 2>"$tmp/lintian.err" || true
  if grep -E '^[EW]: ' "$tmp/lintian.out" >"$tmp/tags"; then
    fail "lintian: $(tr '\n' ';' <"$tmp/tags")"
  fi
  grep -v -e 'running with root privileges' -e '^$' "$tmp/lintian.err" >"$tmp/lintian.err2" &&
    fail "lintian could not check the packages: $(cat "$tmp/lintian.err2")"
  ;;
man)
  need gzip
  for program in tolvane-dovrel tolvane-refservice tdv-demo-songs; do
    page=$source_dir/packaging/man/$program.1
    [ -f "$page" ] || fail "no manual page $page"
    # roff writes each "-" of a switch as "\-".
    sed 's/\\-/-/g' "$page" >"$tmp/page"
    switches=$(switches_of "$program")
    [ -n "$switches" ] || fail "$program names no switch"
    while read -r switch; do
      grep -Eq -- "(^|[^a-z-])$switch([^a-z-]|$)" "$tmp/page" || fail "$program: the manual page lacks $switch"
    done <<<"$switches"
  done
  ;;
deb-install)
  need dpkg-deb dpkg unshare desktop-file-validate xdg-mime mimetype gio setpriv adduser ip
  [ "$(id -u)" = 0 ] || skip "dpkg in a private overlay of the system needs root"
  case "$tmp" in /usr/* | /etc/* | /var/*) skip "the temporary folder $tmp lies under an overlaid folder" ;; esac
  mkdir "$tmp/deb"
  build_debs "$tmp/deb"
  # Its own mount namespace keeps the overlay, and so the install, from the rest of the
  # machine; its own network namespace keeps the programs off every network.
  status=0
  unshare --mount --net bash "$here/PackagingTest.sh" deb-install-inside "$build" "$version" "$tmp" "$tmp/deb" ||
    status=$?
  [ "$status" = 0 ] || exit "$status"
  if dpkg-query -W tolvane-dovrel >/dev/null 2>&1 || dpkg-query -W tolvane-refservice >/dev/null 2>&1 ||
    [ -e /usr/share/applications/$desktop_id ] || getent passwd tolvane-refservice >/dev/null; then
    fail "the install reached the machine itself"
  fi
  exit 0
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo PASS
