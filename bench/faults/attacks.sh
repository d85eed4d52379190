#!/usr/bin/env bash
# Attacks on the release build: for each one, a probe walks a clinician's road (logon page,
# logon, a result list, each on a fresh connection) every 0.5 s while the attack runs and after
# it. A check passes only when every step of every road during the attack was answered 200
# within 1 s, the road answered again after it, and the attack's own measure held; the script
# prints the worst probe step, the memory and descriptors of the web server and the results
# server, and exits non-zero on any miss. Attackers connect from 127.0.0.2 and up, the probe
# from 127.0.0.1. Run by hand, not in CI:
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
# The default password hashing, so that logon floods cost what they cost in a deployment.
make_demo_database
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
# attack TITLE COMMAND...: the command under the probe of the main web server, then the state
# of both programs.
attack() {
  attack_on "$host_port" "$@"
}
# attack_on PORT TITLE COMMAND...: the same under the probe of the web server on PORT. With
# $probe_from set the probe is the clinician's browser walking from that address with the
# device cookie of a logon before the attack.
attack_on() {
  local port=$1 title=$2 code=0
  shift 2
  echo "== $title"
  $tools probe-during "$port" "$seconds" ${probe_from:+--browser-from "$probe_from"} -- "$@" ||
    code=$?
  state
  check "$title: every probe answered during and after the attack" '[ "$code" -eq 0 ]'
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

side_settings=("corvaneports=$server_port" "logfile=$work/side2.log.htm")
side_prefix="prlimit --nofile=1024:1024" start_side_host side2
before=$(cpu_ticks "$side_pid")
attack_on "$side_port" "2a. 1,500 idle connections from one address, 1,024 descriptors" \
  $tools idle "$side_port" 1500 "$seconds" 1
attack_on "$side_port" "2b. 1,500 idle connections from 150 addresses, 1,024 descriptors" \
  $tools idle "$side_port" 1500 "$seconds" 150
during=$(($(cpu_ticks "$side_pid") - before))
echo "  web server CPU during both: $during ticks ($(getconf CLK_TCK) a second)"
check "2. no spinning while descriptors run low" \
  '[ "$during" -lt "$((seconds * 2 * $(getconf CLK_TCK) / 4))" ]'
kill "$side_pid"; wait "$side_pid" 2>/dev/null || true
side_settings=("corvaneports=$server_port" "logfile=$work/side2e.log.htm")
side_prefix="prlimit --nofile=1024:1024" start_side_host side2e
attack_on "$side_port" "2e. 1,000 bodies trickled at 1,100 bytes/s from 16 addresses, 1,024 descriptors" \
  $tools trickled-bodies "$side_port" 1000 "$seconds" 16
attack_on "$side_port" "2f. 1,000 bodies trickled at 1,100 bytes/s from 200 addresses, 1,024 descriptors" \
  $tools trickled-bodies "$side_port" 1000 "$seconds" 200
kill "$side_pid"; wait "$side_pid" 2>/dev/null || true
attack "2g. 6,000 churning keep-alive connections from 600 addresses" \
  $tools churn "$host_port" 6000 "$seconds" 600
attack "2c. 20,000 idle connections from one address" $tools idle "$host_port" 20000 "$seconds" 1
attack "2d. 20,000 idle connections from 400 addresses" \
  $tools idle "$host_port" 20000 "$seconds" 400

attack "3. 32 clients posting 1 MiB chart requests" $tools charts "$host_port" 32 "$seconds"
attack "4. 300 clients posting 1 MiB bodies" $tools bodies "$host_port" 300 1048576
sleep 2
echo "  after the bodies: $(rss_kib "$host_pid") KiB resident"
for kind in length continue chunk; do
  attack "4-$kind. 64 stalled bodies ($kind), made again when closed" \
    $tools stalled-bodies "$host_port" 64 "$seconds" "$kind"
done
attack "4-many. 1,024 stalled bodies from 64 addresses" \
  $tools stalled-bodies "$host_port" 1024 "$seconds" length 64

attack "11. 256 connections from one address posting wrong passwords" \
  $tools logon-flood "$host_port" 256 "$seconds" 1
probe_from=127.0.0.2
attack "11b. 256 connections from one address failing the clinician's name; the clinician's browser logs on from there" \
  $tools clinician-flood "$host_port" 256 "$seconds" 1
attack "11c. 256 connections from 100 addresses failing the clinician's name; the clinician's browser logs on from one of them" \
  $tools clinician-flood "$host_port" 256 "$seconds" 100
probe_from=
attack "11d. 400 logons with new user names of 512 KiB" \
  $tools long-names "$host_port" "$host_pid" 400 524288

echo "== 12. forms of 500,000 fields (its own web server, to measure its peak memory)"
side_settings=("corvaneports=$server_port" "logfile=$work/side12.log.htm")
side_prefix="" start_side_host side12
base=$(rss_kib "$side_pid")
attack_on "$side_port" "12a. 32 clients posting 500,000-field logons" \
  $tools many-fields "$side_port" 32 "$seconds" 0
attack_on "$side_port" "12b. 48 clients posting 500,000-field forms to the gateway and the chart" \
  $tools many-fields "$side_port" 48 "$seconds" 0.5
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$side_pid/status")
echo "  web server: $base KiB at start, peak $peak KiB"
check "12. parsed forms stay within the body budget" '[ $((peak - base)) -lt 196608 ]'
kill "$side_pid"; wait "$side_pid" 2>/dev/null || true

echo "== 13. result lists of 60,000 cells (a results server in the middle repeats the records)"
peer_port=$(free_port)
$tools tamper-peer "$peer_port" "$server_port" inflate:1000067:60000 "$((seconds + 60))" &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side13.log.htm")
side_prefix="" start_side_host side13
attack_on "$side_port" "13. 16 users opening a patient of 60,000 result cells" \
  $tools big-list "$side_port" 16 "$seconds" 1000067
kill "$side_pid" "$peer" 2>/dev/null || true; wait "$side_pid" "$peer" 2>/dev/null || true

attack "14. 16 clients posting the zig-zag chart" \
  $tools worst-charts "$host_port" "$host_pid" 16 "$seconds"

echo "== 15. a logon reply one cell short"
peer_port=$(free_port)
$tools tamper-peer "$peer_port" "$server_port" short-logon 30 &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side15.log.htm")
side_prefix="" start_side_host side15
check "15. the logged-on page is not shown" "$tools short-logon $side_port"
kill "$side_pid" "$peer" 2>/dev/null || true; wait "$side_pid" "$peer" 2>/dev/null || true

echo "== 17. logons that the results server in the middle never answers"
peer_port=$(free_port)
$tools tamper-peer "$peer_port" "$server_port" stall-logons:stall "$((seconds + 90))" &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side17.log.htm")
side_prefix="" start_side_host side17
check "17. 20 stalled logons from 20 addresses, posted again when answered: lists, the browser's logons and a logon after" \
  "$tools stalled-logons $side_port 20 $seconds"
kill "$side_pid" "$peer" 2>/dev/null || true; wait "$side_pid" "$peer" 2>/dev/null || true

echo "== 16. SIGTERM with result lists, charts and static pages in flight"
peer_port=$(free_port)
$tools tamper-peer "$peer_port" "$server_port" delay:1.0 60 &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side16.log.htm")
side_prefix="" start_side_host side16 --access-log "$work/side16.access.log"
check "16. every request received is answered, the access log names only answers sent" \
  "$tools sigterm-drain $side_port $side_pid $work/side16.access.log"
kill "$peer" 2>/dev/null || true; wait "$side_pid" "$peer" 2>/dev/null || true
echo "== 16b. SIGTERM just after 200 keep-alive connections sent their next request"
side_settings=("corvaneports=$server_port" "logfile=$work/side16b.log.htm")
side_prefix="" start_side_host side16b
check "16b. every request that reached a keep-alive connection is answered" \
  "$tools sigterm-keepalive $side_port $side_pid 200"
wait "$side_pid" 2>/dev/null || true

echo "== 16c. SIGTERM with a result list stuck at the results server and a 300 ms drain time"
peer_port=$(free_port)
$tools tamper-peer "$peer_port" "$server_port" delay:40 60 &
peer=$!
side_settings=("corvaneports=$peer_port" "logfile=$work/side16c.log.htm")
side_prefix="" start_side_host side16c --drain-timeout 300
check "16c. the drain time bounds the exit" "$tools drain-bound $side_port $side_pid 300"
grep -h "abandoning" "$work/side16c/host.out" | sed 's/^/  /' || true
kill "$peer" 2>/dev/null || true; wait "$side_pid" "$peer" 2>/dev/null || true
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
