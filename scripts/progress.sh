# Progress lines, on stderr, for the steps of our scripts that take more than a few
# seconds. Sourced by the scripts. On a terminal one line is rewritten in place every
# second; in a log (or CI) a line is written every PROGRESS_EVERY seconds (default 30).
#
#   progress_wait LABEL PID...
# Waits for the background processes PID... while showing LABEL and the elapsed time.
# Ends with one line of the outcome; returns 1 when any of the processes failed.
progress_wait() {
  local label=$1
  shift
  local start=$SECONDS next=0 every=${PROGRESS_EVERY:-30} line t running pid status=0
  while :; do
    running=0
    for pid in "$@"; do
      kill -0 "$pid" 2>/dev/null && running=1
    done
    ((running)) || break
    t=$((SECONDS - start))
    line="$label: $t s"
    if [ -t 2 ]; then
      printf '\r%s\033[K' "$line" >&2
    elif ((t >= next)); then
      echo "$line" >&2
      next=$((t + every))
    fi
    sleep 1
  done
  for pid in "$@"; do
    wait "$pid" || status=1
  done
  [ -t 2 ] && printf '\r\033[K' >&2
  line="$label: done in $((SECONDS - start)) s"
  ((status == 0)) || line="$label: failed after $((SECONDS - start)) s"
  echo "$line" >&2
  return $status
}
