#!/usr/bin/env bash
# Runs every benchmark of the project in release, one after the other, and keeps their output
# under build/bench-results/ (one file each): the in-process benchmarks (Google Benchmark), the
# host against nginx, the chart against gnuplot, the main road (today's whole stack against the
# whole stack of an earlier commit, alternately) and the load scenarios. Ends with one summary
# line per target (figure, anchor, ratio, target, met or missed) and per failed check, and exits
# non-zero when any benchmark missed a target, any check failed or any step did not finish.
# bench/README.md records the figures of one such run. Not part of CI; takes about forty minutes
# once the builds are made (the first run also builds both stacks in release).
# Settings (environment): BUILD_DIR (default build/proof-release), BEFORE_REF (the earlier
# commit of the main road, default aec8f22), JOBS (build jobs, default 4).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-$(pwd)/build/proof-release}
out=build/bench-results
mkdir -p "$out"
failed_steps=()

# step NAME FILE COMMAND...: runs the command, its output shown and kept in FILE; a non-zero
# exit status (of the command, not of tee) marks the step failed.
step() {
  local name=$1 file=$2
  shift 2
  echo "== $name"
  "$@" 2>&1 | tee "$out/$file"
  local status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || failed_steps+=("$name (exit $status)")
}

echo "load average before the build: $(cut -d' ' -f1-3 /proc/loadavg)"
# Configured as bench/chart/run.sh configures it (warnings not fatal), so that the chart's step
# does not change the flags and make the steps after it rebuild everything.
if ! cmake --preset release -B "$build" -DCORVANE_WERROR=OFF >/dev/null ||
  ! cmake --build "$build" -j "${JOBS:-4}" --target common_bench results_server_bench \
    gateway_bench chart_bench bench_host_extension isapi-host Plotserves Corvane7 results-server \
    load_walk logon_capacity bare_round_trips >/dev/null; then
  echo "the release build failed"
  exit 1
fi

# The main road runs today's whole stack against the whole stack of an earlier commit
# (BEFORE_REF, default aec8f22): its release build is made here, in a git worktree of its own
# kept between runs (bench/mainroad/before_stack.sh), so that the build is not measured.
if ! bench/mainroad/before_stack.sh "${BEFORE_REF:-aec8f22}" >/dev/null; then
  echo "the release build of ${BEFORE_REF:-aec8f22} failed"
  exit 1
fi

# Connections closed by the step before wait out their TIME_WAIT (a minute): with tens of
# thousands of them every new loopback connection searches longer for a free port.
settle() {
  local waited=0 count
  while count=$(ss -Htan state time-wait | wc -l) && [ "$count" -gt 2000 ] && [ $waited -lt 70 ]; do
    sleep 5
    waited=$((waited + 5))
  done
  echo "connections in TIME_WAIT: $count"
}

for program in common/common_bench results_server/results_server_bench gateway/gateway_bench \
  chart/chart_bench; do
  name=$(basename "$program")
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  step "$name" "$name.txt" "$build/bench/$program" --benchmark_min_time=1
done
run() {  # NAME FILE [VAR=VALUE...] SCRIPT
  local name=$1 file=$2
  shift 2
  settle
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  step "$name" "$file" env BUILD_DIR="$build" "$@"
}
run "host against nginx" host.txt bench/host/run.sh
run "chart against gnuplot" chart.txt bench/chart/run.sh
run "main road: today's stack against the ${BEFORE_REF:-aec8f22} stack" mainroad.txt \
  bench/mainroad/run.sh
run "load, realistic mix with think time, the demo's password hashing, logon capacity" \
  load-realistic.txt MIX=realistic bench/load/run.sh
run "load, realistic mix without pauses (stress figure)" load-realistic-stress.txt MIX=realistic \
  THINK=0-0 bench/load/run.sh
run "load, walk mix, the demo's password hashing" load.txt bench/load/run.sh
run "load, walk mix, cheap password hashing" load-cheap-hash.txt \
  PWHASH="--pwhash-ops 1 --pwhash-mem 8192" bench/load/run.sh

echo
echo "== summary (benchmark | figure | anchor | ratio | target | outcome)"
for file in host chart mainroad load-realistic load-realistic-stress load load-cheap-hash; do
  [ -f "$out/$file.txt" ] || continue
  sed -n 's/^RESULT //p' "$out/$file.txt"
  # Checks without a ratio print PASS or FAIL lines.
  sed -n "s/^FAIL  *\\(.*\\)/$file: \\1 | - | - | - | check | missed/p" "$out/$file.txt"
done
missed=$(cat "$out"/{host,chart,mainroad,load-realistic,load-realistic-stress,load,load-cheap-hash}.txt 2>/dev/null |
  grep -cE '^RESULT .*\| missed$|^FAIL ')
for failure in "${failed_steps[@]}"; do echo "step failed: $failure"; done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$missed" -gt 0 ] || [ ${#failed_steps[@]} -gt 0 ]; then
  echo "$missed target(s) missed or check(s) failed, ${#failed_steps[@]} step(s) failed"
  exit 1
fi
echo "every target met, every check passed"
