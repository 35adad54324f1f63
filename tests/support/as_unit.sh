# Runs a program as a systemd unit file says, for tests on machines where no systemd runs
# (none may be started in a test): the unit's user, group, supplementary groups, umask and
# working folder, and an environment as systemd gives a service (no terminal's). Sourced by
# the package test and the README's package recipe.
#
#   unit_value UNIT-FILE KEY       the key's last value in the file
#   as_unit UNIT-FILE PROGRAM...   replaces the calling shell: run it in a subshell or in the
#                                  background, where the process id it leaves is the program's
#   unit_command UNIT-FILE         the unit's ExecStart as words, in the array exec_start

unit_value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }

as_unit() {
  local unit=$1
  shift
  cd "$(unit_value "$unit" WorkingDirectory)" && umask "$(unit_value "$unit" UMask)" &&
    exec env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/nonexistent \
      USER="$(unit_value "$unit" User)" LOGNAME="$(unit_value "$unit" User)" LANG=C.UTF-8 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
      setpriv --reuid="$(unit_value "$unit" User)" --regid="$(unit_value "$unit" Group)" \
      --groups="$(unit_value "$unit" SupplementaryGroups)" -- "$@"
}

unit_command() {
  read -r -a exec_start <<<"$(unit_value "$1" ExecStart)"
}
