#!/usr/bin/env bash
# What `cmake --install` and the Debian package put in place, checked the way the desktop,
# a browser's "open with" and dpkg read it.
#
# Usage: PackagingTest.sh CHECK BUILD_DIR VERSION
#   install      installs under a prefix and under DESTDIR with the /usr prefix: both programs,
#                entries that validate, the ticket type, the icon, the autostart entry
#   lookup       the MIME database and the menu cache made from an install know a .tdm file
#                as a ticket and offer the client for it
#   deb          cpack -G DEB: the package's files, dependencies and conffiles, and no
#                maintainer scripts
#   deb-install  dpkg installs the package in a private overlay of /usr, /etc and /var: the
#                triggers of the desktop's packages register it, the programs run, purge
#                removes it
# CMAKE and CPACK name the cmake and cpack of the build (default: from PATH).
set -euo pipefail
check=$1
build=$(cd "$2" && pwd)
version=$3
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*"
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}
need() {
  local tool
  for tool; do command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh installs it)"; done
}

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

# build_deb DIR: builds the package into DIR and prints its path.
build_deb() {
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$1" >"$1/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$1/cpack.log")"
  local debs=("$1"/*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
  echo "${debs[0]}"
}

# Runs inside the private mount namespace of deb-install.
if [ "$check" = deb-install-inside ]; then
  tmp=$4
  deb=$5
  for dir in usr etc var; do
    mkdir -p "$tmp/overlay/$dir/upper" "$tmp/overlay/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$tmp/overlay/$dir/upper,workdir=$tmp/overlay/$dir/work" "/$dir" ||
      skip "cannot lay an overlay over /$dir here"
  done
  if dpkg-query -W tolvane-dovrel >/dev/null 2>&1 || grep -q "$ticket_type" /usr/share/mime/globs2; then
    skip "tolvane-dovrel is already installed on this machine"
  fi

  dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || fail "dpkg -i failed: $(cat "$tmp/dpkg.log")"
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

  dpkg --purge tolvane-dovrel >"$tmp/purge.log" 2>&1 || fail "dpkg --purge failed: $(cat "$tmp/purge.log")"
  for file in /usr/bin/tolvane-dovrel /usr/bin/tolvane-refservice /usr/share/applications/$desktop_id \
    /usr/share/mime/packages/tolvane-dovrel.xml /etc/xdg/autostart/$desktop_id; do
    [ ! -e "$file" ] || fail "$file is left after purge"
  done
  ! grep -q "$ticket_type" /usr/share/mime/globs2 || fail "the MIME database still knows tickets after purge"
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
  deb=$(build_deb "$tmp/deb")
  [ "$(dpkg-deb -f "$deb" Package)" = tolvane-dovrel ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
  depends=$(dpkg-deb -f "$deb" Depends)
  for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libcurl4 libsqlite3-0 libsodium23; do
    tr ',' '\n' <<<"$depends" | grep -Eq "^ *$package( |$)" || fail "Depends lacks $package: $depends"
  done

  # Files where the desktop reads them, and none under /usr/local or /usr/etc.
  dpkg-deb -c "$deb" | awk '{ print $6 }' >"$tmp/contents"
  for file in ./usr/bin/tolvane-dovrel ./usr/bin/tolvane-refservice ./usr/share/applications/$desktop_id \
    ./usr/share/mime/packages/tolvane-dovrel.xml ./usr/share/icons/hicolor/48x48/apps/tolvane-dovrel.png \
    ./etc/xdg/autostart/$desktop_id; do
    grep -qx "$file" "$tmp/contents" || fail "the package lacks $file"
  done
  grep -E '^\./usr/(local|etc)/' "$tmp/contents" && fail "the package installs under /usr/local or /usr/etc"

  # The autostart entry is the administrator's to edit; the caches are brought up to date
  # by the triggers of shared-mime-info, desktop-file-utils and the icon theme, so the
  # package carries no maintainer script.
  [ "$(dpkg-deb -I "$deb" conffiles)" = "/etc/xdg/autostart/$desktop_id" ] ||
    fail "conffiles: $(dpkg-deb -I "$deb" conffiles)"
  mkdir "$tmp/control"
  dpkg-deb -e "$deb" "$tmp/control"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$tmp/control/$script" ] || fail "the package has a $script script"
  done

  # The unpacked package passes the same checks as an install.
  need desktop-file-validate
  dpkg-deb -x "$deb" "$tmp/unpacked"
  check_tree "$tmp/unpacked/usr" "$tmp/unpacked/etc/xdg/autostart"
  ;;
deb-install)
  need dpkg-deb dpkg unshare desktop-file-validate xdg-mime mimetype gio
  [ "$(id -u)" = 0 ] || skip "dpkg in a private overlay of the system needs root"
  case "$tmp" in /usr/* | /etc/* | /var/*) skip "the temporary folder $tmp lies under an overlaid folder" ;; esac
  mkdir "$tmp/deb"
  deb=$(build_deb "$tmp/deb")
  # Its own mount namespace keeps the overlay, and so the install, from the rest of the
  # machine; its own network namespace keeps the programs off every network.
  status=0
  unshare --mount --net bash "$here/PackagingTest.sh" deb-install-inside "$build" "$version" "$tmp" "$deb" || status=$?
  [ "$status" = 0 ] || exit "$status"
  if dpkg-query -W tolvane-dovrel >/dev/null 2>&1 || [ -e /usr/share/applications/$desktop_id ]; then
    fail "the install reached the machine itself"
  fi
  exit 0
  ;;
*)
  fail "unknown check $check"
  ;;
esac
echo PASS
