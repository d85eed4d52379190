#!/usr/bin/env bash
# Chart benchmark on this machine, in one run:
#   1. in-process: drawing, encoding and the bare libjpeg encode of a 575 x 430 picture, alone
#      and eight at once on eight threads (chart_bench, Google Benchmark);
#   2. "/graph" answered from memory through isapi-host, one connection after another (wrk,
#      1 connection) and with 8 workers and 8 connections (one wrk thread each); the host's CPU
#      time per chart from /proc in both;
#   3. gnuplot drawing a comparable chart to a JPEG file, as one process per chart.
# Checks the targets: the host's CPU per chart with 8 connections at most 1.25x the bare encode; charts per second
# with 8 connections at least 0.85 of eight parallel bare encodes' rate; one chart through the
# host at least 15 times faster than the gnuplot process; drawing at most a quarter of the
# encode time. Prints one RESULT line per target and exits non-zero when one is missed.
# Installs wrk and gnuplot with apt-get when missing. Not part of CI.
# Settings (environment): DURATION (default 10s), CHARTS (gnuplot runs, default 50),
# BUILD_DIR (default build/bench-chart), JOBS (build jobs, default all processors).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. bench/summary.sh

duration=${DURATION:-10s}
charts=${CHARTS:-50}
build=${BUILD_DIR:-$root/build/bench-chart}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# Warnings do not stop a measurement.
cmake --preset release -B "$build" -DCORVANE_WERROR=OFF >/dev/null
cmake --build "$build" --target chart_bench Plotserves isapi-host -j "${JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d /tmp/chart-bench-XXXXXX)
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/site" "$work/ext" "$work/images"
cp "$build/chart/Plotserves.so" "$work/ext/"

# The chart: a date axis over a year, twenty results, two reference lines, grids on both axes.
data=""
for i in $(seq 0 19); do
  x=$((38353 + i * 18))
  y=$(awk -v i="$i" 'BEGIN { printf "%.2f", 3.6 + ((i * 7) % 13) * 0.12 }')
  data+="$x,$y;"
  echo "$x $y" >>"$work/points.dat"
done
data=${data%;}
query="xmin=38353&xmax=38718&ymin=3.3&ymax=5.5&xgcount=6&ygcount=5&xisdate=y&counts=3"
query+="&s2.cval=3.5&s2.lthkn=1&s2.lcol=yellow&s3.cval=5.2&s3.lthkn=2&s3.lcol=red"
query+="&gtitle=Potassium&xtitle=Date&ytitle=mmol/L&s1.data=$data"

echo "== in-process"
"$build/bench/chart/chart_bench" --benchmark_min_time=1 --benchmark_format=json \
  >"$work/inprocess.json"
micros() {
  python3 -c "import json,sys; b={x['name']:x for x in json.load(open(sys.argv[1]))['benchmarks']}; \
x=b[sys.argv[2]]; f={'ns':1e-3,'us':1,'ms':1e3}[x['time_unit']]; print('%.1f' % (x['real_time']*f))" \
    "$work/inprocess.json" "$1"
}
draw=$(micros DrawChart)
encode=$(micros EncodeChart)
bare=$(micros BareLibjpegEncode)
# With eight threads Google Benchmark reports the wall time per encode of the whole group; each
# of the eight takes eight times that while all run.
bare8=$(micros BareLibjpegEncode/real_time/threads:8)
bare8_each=$(awk -v t="$bare8" 'BEGIN { printf "%.1f", 8 * t }')
echo "draw ${draw} us, encode ${encode} us, bare libjpeg encode ${bare} us per chart;" \
  "eight at once ${bare8_each} us each"

start_host() {
  # A fresh output file per start, so that the wait below never reads an earlier host's port.
  local out="$work/host-$1.out"
  "$build/host/isapi-host" --port 0 --site "$work/site" --extensions "$work/ext" \
    --workers "$1" --access-log /dev/null >"$out" 2>&1 &
  host_pid=$!
  for _ in $(seq 50); do
    grep -q "listening on" "$out" 2>/dev/null && break
    sleep 0.1
  done
  port=$(grep -o ':[0-9]*$' "$out" | tr -d :)
}
stop_host() {
  kill "$host_pid" && wait "$host_pid" 2>/dev/null || true
  host_pid=""
}
rate() { awk '/Requests\/sec/ { print $2 }' "$1"; }

echo "== through isapi-host"
start_host 1
url="http://127.0.0.1:$port/scripts/Plotserves.so/graph?$query"
curl -sf -o "$work/check.jpg" "$url"
file "$work/check.jpg" | grep -q "575x430" || { echo "the host did not answer a 575 x 430 JPEG"; exit 1; }
# charts_through_host NAME CONNECTIONS: wrk against the running host with one thread per
# connection (with two connections a thread, the generator's own turn-around between answers
# held the connections idle and capped the rate it measured); its report in $work/NAME.txt and
# the host's CPU time (user and system) per chart in $cpu_us.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$host_pid/stat"; }
charts_through_host() {
  local before after
  before=$(cpu_ticks)
  wrk -t"$2" -c"$2" -d "$duration" "$url" >"$work/$1.txt"
  after=$(cpu_ticks)
  cpu_us=$(awk -v a="$before" -v b="$after" -v hz="$(getconf CLK_TCK)" \
    '/requests in/ { printf "%.1f", (b - a) / hz * 1e6 / $1 }' "$work/$1.txt")
}
charts_through_host one 1
cpu1_us=$cpu_us
stop_host
start_host 8
url="http://127.0.0.1:$port/scripts/Plotserves.so/graph?$query"
charts_through_host eight 8
cpu8_us=$cpu_us
stop_host
one_rate=$(rate "$work/one.txt")
eight_rate=$(rate "$work/eight.txt")
one_ms=$(awk -v r="$one_rate" 'BEGIN { printf "%.3f", 1000 / r }')
echo "one connection: ${one_rate} charts/s (${one_ms} ms per chart, ${cpu1_us} us of the host's" \
  "CPU each); 8 workers and connections: ${eight_rate} charts/s (${cpu8_us} us of the host's CPU each)"

echo "== gnuplot as a process"
cat >"$work/chart.gp" <<GP
set terminal jpeg size 575,430
set output "$work/gnuplot.jpg"
set title "Potassium"
set xlabel "Date"
set ylabel "mmol/L"
set xdata time
set timefmt "%s"
set format x "%d%b%y"
set grid
set yrange [3.3:5.5]
plot "$work/points.dat" using ((\$1-25569)*86400):2 with linespoints lt rgb "red" notitle, \
     3.5 lt rgb "yellow" notitle, 5.2 lt rgb "red" lw 2 notitle
GP
begin=$(date +%s%N)
for _ in $(seq "$charts"); do gnuplot "$work/chart.gp"; done
end=$(date +%s%N)
gnuplot_ms=$(awk -v b="$begin" -v e="$end" -v n="$charts" 'BEGIN { printf "%.3f", (e - b) / n / 1e6 }')
echo "gnuplot: ${gnuplot_ms} ms per chart"

echo "== targets"
parallel_rate=$(awk -v t="$bare8_each" 'BEGIN { printf "%.0f", 8 / (t / 1e6) }')
# The CPU a chart costs when the host is busy (8 connections): one connection at a time adds the
# cost of waking an idle network thread and worker for every chart, which on a virtual machine
# is a hypervisor call; that figure is printed above.
result "chart CPU per chart (8 connections)" "${cpu8_us} us" "bare encode ${bare} us" \
  "$(ratio "$cpu8_us" "$bare")" "<= 1.25" "$cpu8_us <= 1.25 * $bare"
result "chart 8 connections" "${eight_rate}/s" "8 parallel bare encodes ${parallel_rate}/s" \
  "$(ratio "$eight_rate" "$parallel_rate")" ">= 0.85" "$eight_rate >= 0.85 * $parallel_rate"
result "chart against gnuplot" "${one_ms} ms" "gnuplot ${gnuplot_ms} ms" \
  "$(ratio "$gnuplot_ms" "$one_ms")x faster" ">= 15x faster" "$one_ms * 15 <= $gnuplot_ms"
result "chart drawing" "${draw} us" "encode ${encode} us" "$(ratio "$draw" "$encode")" "<= 0.25" \
  "$draw <= $encode / 4"
exit "$bench_status"
