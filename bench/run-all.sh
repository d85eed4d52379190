#!/usr/bin/env bash
# Runs every benchmark of the project in release, one after the other, and keeps their output
# under build/bench-results/ (one file each): the in-process benchmarks (Google Benchmark), the
# host against nginx, the chart against gnuplot and the load scenario. bench/README.md records
# the figures of one such run. Not part of CI; takes about fifteen minutes.
# Settings (environment): BUILD_DIR (default build/proof-release), JOBS (build jobs, default 4).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-$(pwd)/build/proof-release}
out=build/bench-results
mkdir -p "$out"

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target common_bench results_server_bench gateway_bench \
  chart_bench bench_host_extension isapi-host Plotserves Corvane7 results-server load_walk >/dev/null

for program in common/common_bench results_server/results_server_bench gateway/gateway_bench \
  chart/chart_bench; do
  name=$(basename "$program")
  echo "== $name"
  "$build/bench/$program" --benchmark_min_time=1 2>&1 | tee "$out/$name.txt"
done
echo "== host against nginx"
BUILD_DIR="$build" bench/host/run.sh 2>&1 | tee "$out/host.txt"
echo "== chart against gnuplot"
BUILD_DIR="$build" bench/chart/run.sh 2>&1 | tee "$out/chart.txt"
if [ -x bench/mainroad/run.sh ]; then
  echo "== main road against bare round trips and nginx"
  BUILD_DIR="$build" bench/mainroad/run.sh 2>&1 | tee "$out/mainroad.txt"
fi
echo "== load, the demo's password hashing"
BUILD_DIR="$build" bench/load/run.sh 2>&1 | tee "$out/load.txt"
echo "== load, cheap password hashing"
PWHASH="--pwhash-ops 1 --pwhash-mem 8192" BUILD_DIR="$build" bench/load/run.sh 2>&1 |
  tee "$out/load-cheap-hash.txt"
