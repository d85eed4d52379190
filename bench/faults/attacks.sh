#!/usr/bin/env bash
# Attacks on the release build: for each one, a probe logs on and opens a result list every
# 0.5 s on fresh connections while the attack runs, and the script prints how many probes were
# served, the worst probe time, the memory and descriptors of the web server and the results
# server, and how long the road took to answer again after the attack. Run by hand, not in CI:
#
#   bench/faults/attacks.sh            (as root for the full-disk attack; it is skipped otherwise)
#
# Settings (environment): BUILD_DIR (default build/proof-release), JOBS (build jobs, default 4),
# SECONDS_PER_ATTACK (default 20).
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
tools="python3 $(dirname "$0")/attack_tools.py"
seconds=${SECONDS_PER_ATTACK:-20}

build_programs
cmake --build "$build" -j "${JOBS:-4}" --target Relinker relinker_tests >/dev/null 2>&1 || true
make_demo_database --pwhash-ops 1 --pwhash-mem 8192
server_port=$(free_port)
start_results_server --port "$server_port"
write_gateway_config "corvaneports=$server_port"
start_host

fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
state() {
  echo "  isapi-host: $(rss_kib "$host_pid") KiB resident, $(fds "$host_pid") descriptors;" \
    "results-server: $(rss_kib "$server_pid") KiB, $(fds "$server_pid") descriptors"
}
alive() {
  kill -0 "$host_pid" 2>/dev/null && kill -0 "$server_pid" 2>/dev/null
}
# attack TITLE COMMAND...: the command under the probe, then the state of both programs.
attack() {
  local title=$1
  shift
  echo "== $title"
  $tools probe-during "$host_port" "$seconds" -- "$@" || true
  state
  check "$title: both programs still running" alive
}

# A second web server of its own: its scripts folder holds the gateway with the given settings.
# start_side_host NAME [isapi-host options...] (settings in $side_settings); $side_pid, $side_port.
start_side_host() {
  local name=$1
  shift
  mkdir -p "$work/$name/scripts" "$work/$name/register"
  cp "$gateway_lib" "$chart_lib" "$work/$name/scripts/"
  {
    printf '%s\r\n' "${side_settings[@]}"
    printf '%s\r\n' "templates=$root/site/templates/" "secureusers=$work/$name/register" \
      "protocol=http" "webserver=127.0.0.1" "scripts=/scripts" "commsmethod=2" \
      "corvaneserver=127.0.0.1"
  } >"$work/$name/scripts/Corvane7.dat"
  ${side_prefix:-} "$host_bin" --port 0 --site "$root/site" --extensions "$work/$name/scripts" "$@" \
    >"$work/$name/host.out" 2>&1 &
  side_pid=$!
  system_pids+=("$side_pid")
  local i
  for i in $(seq 100); do
    grep -q "listening on" "$work/$name/host.out" 2>/dev/null && break
    sleep 0.1
  done
  side_port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$work/$name/host.out")
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
state

attack "1. header fields of 65,535 to 200,000 bytes" $tools big-header "$host_port"

echo "== 2. descriptor exhaustion (web server limited to 1,024 descriptors, 1,500 idle connections)"
side_settings=("corvaneports=$server_port" "logfile=$work/side2.log.htm")
side_prefix="prlimit --nofile=1024:1024" start_side_host side2
before=$(cpu_ticks "$side_pid")
$tools hold "$side_port" 1500 "$seconds" &
holder=$!
sleep 3
during=$(($(cpu_ticks "$side_pid") - before))
echo "  web server CPU during 3 s of exhaustion: $during ticks ($(getconf CLK_TCK) a second)"
wait "$holder"
start=$(date +%s.%N)
for _ in $(seq 50); do
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$side_port/corvanelogon.htm" && break
  sleep 0.05
done
echo "  static page answered again after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }') s"
check "2. no spinning while descriptors are exhausted" '[ "$during" -lt "$((3 * $(getconf CLK_TCK) / 2))" ]'

attack "3. 32 clients posting 1 MiB chart requests" $tools charts "$host_port" 32 "$seconds"
attack "4. 300 clients posting 1 MiB bodies" $tools bodies "$host_port" 300 1048576
sleep 2
echo "  after the bodies: $(rss_kib "$host_pid") KiB resident"
attack "5. 1,000 trickling and 10,000 idle connections to the results server" \
  $tools server-flood "$server_port" 10000 1000 "$seconds"

echo "== 6. a results server that answers STX and endless data"
peer_port=$(free_port)
$tools endless-peer "$peer_port" "$((seconds + 10))" &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side6.log.htm")
side_prefix="" start_side_host side6
curl -s --max-time 60 -o "$work/side6.htm" --data 'UName=clinician&PWORD=Clinician-2024' \
  "http://127.0.0.1:$side_port/scripts/Corvane7.so/logon" || true
echo "  answer: $(grep -o '<title>[^<]*' "$work/side6.htm" | head -1)"
echo "  web server after the exchange: $(rss_kib "$side_pid") KiB resident"
check "6. the endless reply stays bounded" '[ "$(rss_kib "$side_pid")" -lt 262144 ]'
kill "$peer" 2>/dev/null || true

echo "== 7. a logon of 60,000-character fields"
check "7. the logged-on page is not shown" "$tools long-logon $host_port"

echo "== 8. the log's disk full"
if mkdir -p "$work/fulldisk" && mount -t tmpfs -o size=64k tmpfs "$work/fulldisk" 2>/dev/null; then
  head -c 60000 /dev/zero >"$work/fulldisk/filler"
  side_settings=("corvaneports=$server_port" "logfile=$work/fulldisk/corvane.log.htm")
  side_prefix="" start_side_host side8
  curl -s -o /dev/null "http://127.0.0.1:$side_port/scripts/Corvane7.so/setlog?debuglevel=10"
  for _ in $(seq 20); do $tools road "$side_port" || true; done
  saved=$(curl -s "http://127.0.0.1:$side_port/scripts/Corvane7.so/setlog?Savelog=1")
  echo "  $(echo "$saved" | sed -e 's/<[^>]*>//g' | grep -o 'Log Save Result.*' | head -1)"
  check "8. a save cut short is not reported OK" '! echo "$saved" | grep -q "Log Save Result : OK"'
  kill "$side_pid"; wait "$side_pid" 2>/dev/null || true
  umount "$work/fulldisk"
else
  echo "  skipped: mounting a small file system needs root"
fi

echo "== 9. the replace tool on a full file system and names holding line breaks"
if [ -x "$build/tests/replace_tool/relinker_tests" ]; then
  set +e
  QT_QPA_PLATFORM=offscreen "$build/tests/replace_tool/relinker_tests" \
    aFileWhoseRewriteDoesNotFitStaysWhole namesHoldingLineBreaksArePassedOverAndReported \
    >"$work/relinker.out" 2>&1
  code=$?
  set -e
  grep -E "^(PASS|FAIL|SKIP|Totals)" "$work/relinker.out" | sed 's/^/  /'
  check "9. the replace tool loses no file" '[ "$code" -eq 0 ]'
else
  echo "  skipped: the replace tool's tests are not built"
fi

echo "== 10. a damaged database"
cp "$work/demo.db" "$work/damaged.db"
size=$(stat -c %s "$work/damaged.db")
printf 'damaged page %.0s' $(seq 400) | dd of="$work/damaged.db" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
set +e
timeout 20 "$server_bin" --database "$work/damaged.db" --port 0 >"$work/damaged.out" 2>&1
code=$?
set -e
echo "  results-server exit $code: $(head -2 "$work/damaged.out" | tr '\n' ' ')"
check "10. a damaged database is refused at start" '[ "$code" -ne 0 ] && [ "$code" -ne 124 ]'

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
state
finish
