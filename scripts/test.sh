#!/usr/bin/env bash
# Builds and runs every test: the default preset, then AddressSanitizer + UBSan,
# then the subsystems' threading tests under ThreadSanitizer. A passing test prints
# no line; a failing one prints its output, and the failed tests of every preset are
# listed again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

declare -A build_dir=([default]=build [asan]=build-asan [tsan]=build-tsan)
status=0
failed=()
for preset in default asan tsan; do
  echo "=== $preset ==="
  log=$(mktemp)
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log"
    failed+=("$preset: configuring failed")
    status=1
    continue
  fi
  # A build that works shows its warnings only; one that fails shows everything.
  if ! cmake --build --preset "$preset" >"$log" 2>&1; then
    cat "$log"
    failed+=("$preset: the build failed")
    status=1
    continue
  fi
  grep -i 'warning:' "$log" || true
  # Passing tests' lines are left out; a failing test's output and ctest's summary stay.
  set +e
  ctest --preset "$preset" 2>&1 | grep -Ev '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
  tests_status=${PIPESTATUS[0]}
  set -e
  if [ "$tests_status" -ne 0 ]; then
    status=1
    list="${build_dir[$preset]}/Testing/Temporary/LastTestsFailed.log"
    if [ -f "$list" ]; then
      while IFS= read -r line; do failed+=("$preset: ${line#*:}"); done <"$list"
    else
      failed+=("$preset: ctest failed")
    fi
  fi
  rm -f "$log"
done

if ((${#failed[@]})); then
  echo "=== failed ==="
  printf '  %s\n' "${failed[@]}"
fi
exit $status
