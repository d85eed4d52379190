# Sourced by the benchmark scripts: one summary line per target, in the form that
# bench/run-all.sh collects, and the script's exit status.
#   result NAME FIGURE ANCHOR RATIO TARGET CONDITION
# prints "RESULT NAME | FIGURE | ANCHOR | RATIO | TARGET | met" (or "missed"), where CONDITION
# is an awk expression; a missed target makes `bench_status` 1. End the script with
# `exit "$bench_status"`.
bench_status=0
# A over B with two decimals (0 when B is not positive), for the RATIO column.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
result() {
  local verdict=met
  awk "BEGIN { exit !($6) }" || { verdict=missed; bench_status=1; }
  echo "RESULT $1 | $2 | $3 | $4 | $5 | $verdict"
}
# A failed check that is not a ratio (errors, wrong pages, memory): counted as missed.
check_failed() {
  echo "RESULT $1 | $2 | - | - | $3 | missed"
  bench_status=1
}
