#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder (cmake -DFUZZ=ON), all targets at once:
#   fuzz/run_fuzzers.sh BUILD time SECONDS       each target for SECONDS (make fuzz)
#   fuzz/run_fuzzers.sh BUILD runs N [WORKERS]   N executions per target, split over
#                                                WORKERS processes each (make fuzz-long)
# Each target starts from its committed seeds (fuzz/corpus/<target>) and the inputs of past
# findings (tests/data/regress/<target>), and keeps the inputs it finds in
# BUILD/fuzz/corpus/<target>. A crash, hang (over 10 s), leak or sanitizer report
# fails the run: the input is saved as BUILD/fuzz/artifacts/<target>/crash-* (or leak-,
# timeout-, oom-) and the end of the log is shown. Replay one input with
#   FUZZ_VERBOSE=1 BUILD/bin/<target> <input file>
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: $0 BUILD time SECONDS | BUILD runs N [WORKERS]" >&2; exit 2; }
build=$(cd "$1" && pwd) mode=$2 amount=$3 workers=${4:-1}
top=$(cd "$(dirname "$0")/.." && pwd)
list="$build/fuzz/targets.txt"
[ -s "$list" ] || { echo "fuzz: no targets listed in $list" >&2; exit 1; }

case $mode in
  time) limit=(-max_total_time="$amount"); workers=1 ;;
  runs) limit=(-runs=$(( (amount + workers - 1) / workers ))) ;;
  *) echo "fuzz: unknown mode $mode" >&2; exit 2 ;;
esac

# -timeout: an input that takes over 10 s is a hang; -rss_limit_mb: a reader that grows
# without bound is a finding too; -max_len: inputs of up to 4 kB (hundreds of records).
common=(-dict="$top/fuzz/numbers.dict" -max_len=4096 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)

declare -A pid_target pid_log
start=$(date +%s)
while read -r t; do
  [ -n "$t" ] || continue
  bin="$build/bin/$t"
  [ -x "$bin" ] || { echo "fuzz: $bin is missing" >&2; exit 1; }
  work="$build/fuzz/corpus/$t" art="$build/fuzz/artifacts/$t" logs="$build/fuzz/logs/$t"
  mkdir -p "$work" "$art" "$logs"
  # Inputs of past findings are replayed first, as seeds.
  regress=()
  [ -d "$top/tests/data/regress/$t" ] && regress=("$top/tests/data/regress/$t")
  rm -f "$logs"/*.log "$art"/*  # artifacts of this run only
  for ((w = 0; w < workers; w++)); do
    log="$logs/$mode-$w.log"
    "$bin" "${common[@]}" "${limit[@]}" -seed=$((1000 + w)) -artifact_prefix="$art/" \
      "$work" "$top/fuzz/corpus/$t" "${regress[@]}" >"$log" 2>&1 &
    pid_target[$!]=$t pid_log[$!]=$log
  done
done <"$list"

status=0
declare -A runs failed
for p in "${!pid_target[@]}"; do
  t=${pid_target[$p]} log=${pid_log[$p]}
  if ! wait "$p"; then
    status=1
    # One report per target is enough: its workers replay the same seeds.
    if [ -z "${failed[$t]:-}" ]; then
      failed[$t]=1
      echo "fuzz: $t FAILED; log $log:" >&2
      sed -n '/ERROR\|runtime error\|terminate called\|==[0-9]*==/,$p' "$log" | grep -v '^#[0-9]' | head -n 60 >&2
    fi
  fi
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs[$t]=$(( ${runs[$t]:-0} + ${n:-0} ))
done
elapsed=$(( $(date +%s) - start ))
for t in $(printf '%s\n' "${!runs[@]}" | sort); do
  printf 'fuzz: %-20s %10d executions\n' "$t" "${runs[$t]}"
done
label=$([ "$mode" = time ] && echo "bounded run (${amount} s per target)" || echo "long run (${amount} executions per target)")
echo "fuzz: $label of $(wc -l <"$list") targets in ${elapsed} s: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
