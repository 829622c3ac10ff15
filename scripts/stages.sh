# Sourced by the scripts: runs each stage with its output in a log file, prints one line
# per stage and, when a stage fails, that stage's whole log.
#   stage <log file> <title> <command...>
# The scripts keep their logs in their build folder (build/<preset>/logs).

stage() {
  local log=$1 title=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  printf "%s: %s ... " "${stage_script:-scripts/$(basename "$0")}" "$title"
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "failed (exit $rc); $log:"
    cat "$log"
    exit "$rc"
  fi
  # A warning is worth seeing even when the stage passes.
  local warnings
  warnings=$(grep -c 'warning:' "$log" || true)
  if [ "$warnings" -gt 0 ]; then echo "ok, $warnings warning lines (see $log)"; else echo "ok"; fi
}
