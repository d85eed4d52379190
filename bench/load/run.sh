#!/usr/bin/env bash
# The load scenario: 300 simulated users for 60 seconds walking logon -> patient search -> result
# list -> report -> graph page -> chart through isapi-host (Corvane7.so and Plotserves.so) against
# the demo results server, every page with the stamp and token of the page before, then the same
# load a second time. Checks: no 5xx, no missing answer and no transport-failure page; no busy
# text (never more than 300 requests are in flight), but for logons of users that never pause,
# which log on faster than the gateway's logon bound lets through (counted in the logon row);
# "/showBusy" lists no busy slot afterwards;
# the resident memory of isapi-host and results-server after the first run within 10% of what it
# is after the first minute of the second run. A warm-up run (not reported) goes first: during
# its first minute the results server's caches are still filling as the walks reach more
# patients, and that growth levels off.
# With MIX=realistic each user logs on once, walks 20 pages and logs on again (load_walk --mix
# realistic), pausing 2 to 5 s before each page as a clinician reads (THINK to choose), and the
# targets of that mix are checked on run 2: every page kind p99 < 100 ms, logon p99 < 1 s. Then
# it measures the machine's logon capacity (logon_capacity: an open-loop logon rate stepped up
# until the logon p99 passes 1 s, at most CAPACITY_SECONDS) beside bare password checks on all
# cores (results_server_bench). With THINK=0-0 the realistic mix never pauses: a stress figure,
# its p99s printed without a target. Prints RESULT lines for the targets; exits non-zero when a
# check fails or a target is missed.
# Settings (environment): USERS (300), SECONDS_RUN (60), WARMUP_SECONDS (30), MIX (walk or
# realistic), THINK (think time before a page, "MIN-MAX" milliseconds; default 2000-5000 for the
# realistic mix, none for the walk), CAPACITY_SECONDS (60), PWHASH ("" for the demo's default
# Argon2id cost; e.g. "--pwhash-ops 1 --pwhash-mem 8192" to take password hashing out of the
# figures), BUILD_DIR, JOBS. Not part of CI.
set -euo pipefail
source "$(dirname "$0")/system.sh"
source "$root/bench/summary.sh"
users=${USERS:-300}
seconds=${SECONDS_RUN:-60}
mix=${MIX:-walk}
think_args=()
[ -z "${THINK:-}" ] || think_args=(--think-ms "$THINK")
# The realistic mix's users pause between pages unless the longest think time is 0.
think=${THINK:-2000-5000}
pausing=no
if [ "$mix" = realistic ] && [ "${think#*-}" -gt 0 ]; then pausing=yes; fi
label=$mix
[ "$mix" != realistic ] || [ "$pausing" = yes ] || label="realistic without pauses"

build_programs
# shellcheck disable=SC2086
start_demo_results_server ${PWHASH:-}
write_gateway_config "corvaneports=$port"
start_host

echo "== warm-up: $users users, ${WARMUP_SECONDS:-30}s (not reported)"
"$load_bin" --port "$host_port" --users "$users" --seconds "${WARMUP_SECONDS:-30}" --mix "$mix" \
  "${think_args[@]}" >/dev/null || true

echo "== run 1: $users users, ${seconds}s, mix $mix"
status1=0
"$load_bin" --port "$host_port" --users "$users" --seconds "$seconds" --mix "$mix" \
  "${think_args[@]}" --timeline "$work/timeline1.csv" | tee "$work/run1.txt" || status1=$?
host_rss1=$(rss_kib "$host_pid")
server_rss1=$(rss_kib "$server_pid")
check "run 1: every page as expected (no 5xx, no transport failure, no busy text)" \
  '[ "$status1" -eq 0 ]'
check "/showBusy lists no busy slot after run 1" no_busy_slot

echo "== run 2: $users users, ${seconds}s, mix $mix"
status2=0
"$load_bin" --port "$host_port" --users "$users" --seconds "$seconds" --mix "$mix" \
  "${think_args[@]}" --timeline "$work/timeline2.csv" | tee "$work/run2.txt" || status2=$?
host_rss2=$(rss_kib "$host_pid")
server_rss2=$(rss_kib "$server_pid")
check "run 2: every page as expected" '[ "$status2" -eq 0 ]'
check "/showBusy lists no busy slot after run 2" no_busy_slot
echo "resident memory KiB: isapi-host $host_rss1 after run 1, $host_rss2 after run 2;" \
  "results-server $server_rss1 after run 1, $server_rss2 after run 2"
check "isapi-host memory within 10% between the runs" \
  'awk -v a="$host_rss1" -v b="$host_rss2" "BEGIN { d = b - a; if (d < 0) d = -d; exit !(d <= 0.1 * a) }"'
check "results-server memory within 10% between the runs" \
  'awk -v a="$server_rss1" -v b="$server_rss2" "BEGIN { d = b - a; if (d < 0) d = -d; exit !(d <= 0.1 * a) }"'
change() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f%%", (a > 0 ? 100 * (b - a) / a : 0) }'; }
result "load $label isapi-host memory" "$host_rss2 KiB" "$host_rss1 KiB after run 1" \
  "$(change "$host_rss1" "$host_rss2")" "within 10%" \
  "($host_rss2 - $host_rss1) <= 0.1 * $host_rss1 && ($host_rss1 - $host_rss2) <= 0.1 * $host_rss1"
result "load $label results-server memory" "$server_rss2 KiB" "$server_rss1 KiB after run 1" \
  "$(change "$server_rss1" "$server_rss2")" "within 10%" \
  "($server_rss2 - $server_rss1) <= 0.1 * $server_rss1 && ($server_rss1 - $server_rss2) <= 0.1 * $server_rss1"
if [ "$pausing" = yes ]; then
  # Run 2's p99 of every page kind: under 100 ms, the logon under 1 s. A kind that no user
  # reached has no p99 and misses its target.
  while read -r _ kind p99 count; do
    if [ "$kind" = logon ]; then limit=1000; else limit=100; fi
    result "load realistic $kind p99" "$p99 ms" "$count pages" "-" "< $limit ms" \
      "$count > 0 && $p99 < $limit"
  done < <(grep '^p99_ms ' "$work/run2.txt")

  echo "== logon capacity: open-loop logons, the rate stepped up until the p99 passes 1 s (at most ${CAPACITY_SECONDS:-60} s)"
  "$capacity_bin" --port "$host_port" --max-seconds "${CAPACITY_SECONDS:-60}" | tee "$work/capacity.txt"
  capacity=$(sed -n 's/^capacity_logons_per_second \([0-9.]*\)/\1/p' "$work/capacity.txt")
  echo "== bare password checks (Argon2id at the default cost), one thread and one per core"
  cmake --build "$build" -j "${JOBS:-4}" --target results_server_bench >/dev/null
  "$build/bench/results_server/results_server_bench" --benchmark_filter=PasswordCheck \
    --benchmark_format=json 2>/dev/null >"$work/hashing.json"
  # A threaded run's items_per_second is that of all its threads together.
  read -r cores hashing single < <(python3 - "$work/hashing.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
one = min(runs, key=lambda run: run.get("threads", 1))
every = max(runs, key=lambda run: run.get("threads", 1))
print(every["threads"], round(every["items_per_second"], 1), round(one["items_per_second"], 1))
PY
  )
  share=$(awk -v a="$capacity" -v b="$hashing" 'BEGIN { printf "%.0f", (b > 0 ? 100 * a / b : 0) }')
  echo "logon capacity: $capacity logons/s with the logon p99 under 1 s; bare password checks:" \
    "$hashing/s on $cores threads, $single/s on one (the capacity is $share% of all cores' checks)"
elif [ "$mix" = realistic ]; then
  echo "users never pause (THINK=$THINK): a stress figure, the p99s above have no target"
fi
[ "$bench_status" -eq 0 ] || check_status=1
finish
