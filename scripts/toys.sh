#!/usr/bin/env bash
# Toy study of the default Dalitz model: TOYS toys of TOY_EVENTS events each, fitted with
# a phase-space sample of TOY_PHSP events, spread over JOBS parallel ROOT processes; then
# the pull table and plot. Results in $OUT (default demo-output/toys).
#   TOYS=200 JOBS=2 bash scripts/toys.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export FERLAN_BUILD=${FERLAN_BUILD:-$top/build}
TOYS=${TOYS:-200}
TOY_EVENTS=${TOY_EVENTS:-5000}
TOY_PHSP=${TOY_PHSP:-1000000}
JOBS=${JOBS:-$(nproc)}
SEED=${SEED:-1000}
OUT=${OUT:-$top/demo-output/toys}
source "$top/env.sh"
source "$top/scripts/progress.sh"

for n in "$TOYS" "$TOY_EVENTS" "$TOY_PHSP" "$JOBS" "$SEED"; do
  [[ "$n" =~ ^[0-9]+$ && "$n" -gt 0 ]] || { echo "toys.sh: '$n' is not a positive number" >&2; exit 2; }
done
mkdir -p "$OUT"
rm -f "$OUT"/fits_*.txt "$OUT"/job_*.log
lorm-phsp -n "$TOY_PHSP" --seed "$SEED" -o "$OUT/phsp.dat" -q
(( JOBS > TOYS )) && JOBS=$TOYS
echo "toys.sh: $TOYS toys of $TOY_EVENTS events, phase-space sample $TOY_PHSP events, $JOBS jobs, output in $OUT"
pids=()
first=0
for ((j = 0; j < JOBS; j++)); do
  n=$(( TOYS / JOBS + (j < TOYS % JOBS ? 1 : 0) ))
  root.exe -b -q -l "$top/demo/toyStudy.C(\"$OUT\", $first, $n, $TOY_EVENTS, $SEED)" > "$OUT/job_$j.log" 2>&1 &
  pids+=($!)
  first=$(( first + n ))
done
# Each job logs one "toy N: status ..." line per finished fit.
fitted() { cat "$OUT"/job_*.log 2>/dev/null | grep -c '^toy [0-9]*: ' || true; }
status=0
progress_wait "toys.sh: toy fits" fitted "$TOYS" "${pids[@]}" || status=1
(( status == 0 )) || echo "toys.sh: some jobs failed; see $OUT/job_*.log" >&2
root.exe -b -q -l "$top/demo/toySummary.C(\"$OUT\")" 2>&1 | grep -v "^Processing\|^Info in\|^(int)"
test -s "$OUT/pulls.txt" && test -s "$OUT/pulls.png"
