#!/usr/bin/env bash
# Each case: the arguments, and the words its message must hold. Every one exits with 2 before
# the database lock or any program; an argument let through finds no programs in the empty
# KELMAR_SERVICE_BIN and ends there (exit 1), so a failing case never starts a service day.
set -uo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmar-service-day.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '10 pos-latency 200 3000\n20 reboot-everything\n' >"$work/unknown.txt"
printf '# comment\nten driver-kill\n' >"$work/time.txt"
printf '5 pos-fault http500:x\n' >"$work/fault.txt"
printf '5 end driver-kill\n' >"$work/end.txt"
failed=0
check() {
  local expected=$1
  shift
  local output status
  output=$(cd "$source_dir" && KELMAR_SERVICE_BIN="$work/bin" scripts/service-day "$@" --out "$work/out" 2>&1)
  status=$?
  if [ "$status" -ne 2 ] || [[ $output != *"$expected"* ]]; then
    echo "service-day $*: exit $status, expected 2 with \"$expected\"; it printed: $output" >&2
    failed=1
  fi
}
check "--stations must be 1 to 8" --stations 9
check "--stations must be 1 to 8" --stations 0
check "at most 240 handhelds" --stations 8 --handhelds 31
check "--handhelds must be at least 1" --handhelds x
check "--minutes must be a whole number" --minutes 1.5
check "--seed must be a whole number" --seed -3
check "cannot read the fault schedule" --faults "$work/missing.txt"
check "event 2: unknown action \"reboot-everything\"" --faults "$work/unknown.txt"
check "event 1: \"ten\" is not a number of seconds" --faults "$work/time.txt"
check "pos-fault needs MODE[:COUNT]" --faults "$work/fault.txt"
check "end needs pos-latency or pos-fault" --faults "$work/end.txt"
check "usage: scripts/service-day" --stations
check "usage: scripts/service-day" --colour blue
exit "$failed"
