#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config findutils iproute2
  qt6-base-dev libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the package and its desktop entries: building the .deb, checking the entries and the
  # ticket type as xdg-utils and GIO see them
  dpkg-dev desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin
  # CPack's library lookup reads the programs with file; Debian's checker of the packages;
  # the service package's test runs its unit as the service's user (setpriv, adduser)
  file lintian util-linux adduser
  libxcb1-dev xvfb
  # the transfer benchmark copies its file with socat for comparison
  socat
  # the web site's system test drives a real browser through its WebDriver
  chromium chromium-driver
  # the fuzzing tree (README: Fuzzing): clang with the libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # the web site's pages are checked against the HTML rules
  tidy
  # scripts/screenshots.sh: a window manager on the virtual display
  openbox
  # the memory benchmark runs the client on a virtual display with a notification area
  trayer
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
