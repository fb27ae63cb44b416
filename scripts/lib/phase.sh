# Sourced by the scripts: `phase NAME COMMAND...` runs the command and, when PLUMEWISE_PHASE_TIMES
# names a file, appends "NAME<TAB>wall<TAB>user<TAB>system" (seconds) to it, the CPU time being
# that of the command's waited-for processes (scripts/ci-cost prints the file as a table).

# _phase_cpu VAR: sets VAR to "user system", the seconds of this shell's children so far. `times`
# must run in this shell, not in the subshell of a command substitution, so it goes through a file.
_phase_cpu() {
  local file line
  file="$(mktemp)"
  times >"$file"
  line="$(tail -n 1 "$file")"
  rm -f "$file"
  printf -v "$1" '%s' "$(echo "$line" | awk '{
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t[i] = p[1] * 60 + p[2] }
    printf "%.2f %.2f", t[1], t[2] }')"
}

phase() {
  local name="$1" start before after status=0
  shift
  if [ -z "${PLUMEWISE_PHASE_TIMES:-}" ]; then
    "$@"
    return
  fi
  start=$EPOCHREALTIME
  _phase_cpu before
  "$@" || status=$?
  _phase_cpu after
  echo "$name $start $EPOCHREALTIME $before $after" | awk -v OFS='\t' '{
    print $1, sprintf("%.1f", $3 - $2), sprintf("%.1f", $6 - $4), sprintf("%.1f", $7 - $5) }' >>"$PLUMEWISE_PHASE_TIMES"
  return "$status"
}
