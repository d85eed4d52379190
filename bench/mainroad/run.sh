#!/usr/bin/env bash
# Main-road benchmark, all in one run on this machine:
#   1. patient searches that land on a result list (PQuery, two results-server exchanges each)
#      through isapi-host and Corvane7.so, posted by wrk with fresh session stamps from 64
#      connections: pages per second, p50 and p99 latency, errors and answers that are not a
#      result list (busy text, error page);
#   2. the floor: the same pair of exchanges the page makes (the patient search PATQ, then the
#      patient's result list RESPATLQ), each on a new connection, straight to the same results
#      server, 64 at once: pairs per second and the latency of a pair;
#   3. nginx serving a static page of the same size as the result page, 64 connections.
# Targets: pages/s >= 30% of the pairs/s of the floor, p99 of a page below 3x the p99 of a bare
# pair, no error and no page other than a result list. Prints one RESULT line per target and
# exits non-zero when one is missed. Not part of CI. Installs wrk and nginx when missing.
# Settings (environment): DURATION (default 10s), CONNECTIONS (64), WRK_THREADS (4),
# BUILD_DIR (build/bench-mainroad), BEFORE_BUILD_DIR (a release build of earlier code, e.g. from
# before a speed change: its isapi-host and Corvane7.so serve the same searches right after, and
# the web server's CPU per page is compared: target at most 0.80 of it).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. bench/summary.sh

duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
build=${BUILD_DIR:-$root/build/bench-mainroad}
seconds=${duration%s}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target results-server isapi-host Corvane7 bare_round_trips >/dev/null

work=$(mktemp -d /tmp/mainroad-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for() {  # file pattern
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  cat "$1"; echo "did not start"; exit 1
}

mkdir -p "$work/scripts" "$work/site" "$work/nginx"
"$build/bin/results-server" --init-demo "$work/demo.db" >/dev/null
"$build/bin/results-server" --database "$work/demo.db" --port 0 \
  --public-key "$work/access.pub" >"$work/server.out" 2>&1 &
pids+=($!)
wait_for "$work/server.out" " port "
server_port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$work/server.out" | head -n 1)

# start_host BUILD NAME: isapi-host and Corvane7.so of that build, with their own scripts folder
# and log, against the one results server; $host_pid, $host_port and $gateway.
start_host() {
  local scripts="$work/scripts-$2"
  mkdir -p "$scripts"
  cp "$1/gateway/1.1.0.7/Corvane7.so" "$scripts/"
  cat >"$scripts/Corvane7.dat" <<CONF
webserver=127.0.0.1
scripts=/scripts
protocol=http
corvaneroot=
templates=$root/site/templates/
commsmethod=2
corvaneserver=127.0.0.1
corvaneports=$server_port
logfile=$work/corvane-$2.log.htm
secureusers=$work/register/
accesskeyfile=$work/access.pub
CONF
  "$1/host/isapi-host" --port 0 --site "$root/site" --extensions "$scripts" \
    --access-log "$work/access-$2.log" >"$work/host-$2.out" 2>&1 &
  host_pid=$!
  pids+=("$host_pid")
  wait_for "$work/host-$2.out" "listening on"
  host_port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$work/host-$2.out")
  gateway="http://127.0.0.1:$host_port/scripts/Corvane7.so"
}
stop_host() {
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
}
host_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$host_pid/stat"; }

# search_pages NAME: the searches through the running host; their wrk report in $work/NAME.txt
# with a line "host_cpu_us_per_page N" added (the host's user and system time over the run).
search_pages() {
  local before after
  before=$(host_cpu_ticks)
  ACCESS="$access" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
    -s bench/mainroad/search.lua "$gateway/PQuery" >"$work/$1.txt"
  after=$(host_cpu_ticks)
  awk -v a="$before" -v b="$after" -v hz="$(getconf CLK_TCK)" '
    /requests in/ { n = $1 }
    END { if (n > 0) printf "host_cpu_us_per_page %.1f\n", (b - a) / hz * 1e6 / n }' \
    "$work/$1.txt" >>"$work/$1.txt"
}

mkdir -p "$work/register"
start_host "$build" now

access=$(curl -s -X POST --data "UName=clinician&PWORD=Clinician-2024" "$gateway/logon" |
  sed -n 's/.*name="ACCESS" value="\([^"]*\)".*/\1/p' | head -n 1 |
  python3 -c 'import html,sys; print(html.unescape(sys.stdin.read().strip()))')
[ -n "$access" ] || { echo "logon failed"; exit 1; }

# One page first: it must be a result list; nginx serves a file of its size.
page=$(python3 - "$gateway" "$access" <<'PY'
import subprocess, sys, time, urllib.parse, urllib.request
gateway, access = sys.argv[1], sys.argv[2]
t = time.time() + 900
digits = time.strftime("%y%d%m%H%M%S", time.localtime(t)) + "000"
stamp = "<%d>%s" % (sum(int(d) for d in digits) % 97, digits)
body = urllib.parse.urlencode({"SESSIONID": stamp, "ACCESS": access, "SearchID": "PHILLIPS",
                               "returncount": "20", "B1": "Patients"}).encode()
print(urllib.request.urlopen(gateway + "/PQuery", body).read().decode("latin-1"))
PY
)
case "$page" in *RESULTID*) ;; *) echo "the search did not answer a result list"; exit 1 ;; esac
printf '%s' "$page" >"$work/site/page.htm"
page_bytes=$(wc -c <"$work/site/page.htm")

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$nginx_port; root $work/site; location / { } }
}
CONF
chmod -R a+rX "$work"
"$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
sleep 0.5

echo "== result-list page ($page_bytes bytes), $connections connections, $duration"
search_pages now
search=$(cat "$work/now.txt")
echo "$search" | sed -n '/pages_per_second/,$p'
if [ -n "${BEFORE_BUILD_DIR:-}" ]; then
  # The same searches through the web server and gateway built from the code before the speed
  # changes (BEFORE_BUILD_DIR), against the same results server, right after.
  stop_host
  start_host "$BEFORE_BUILD_DIR" before
  echo "== the same through the build in $BEFORE_BUILD_DIR"
  search_pages before
  sed -n '/pages_per_second/,$p' "$work/before.txt"
  stop_host
fi
echo "== bare exchange pairs (PATQ + RESPATLQ, a new connection each) to the results server, $connections at once"
read -r bare bare_errors bare_p50 bare_p99 <<<"$("$build/bench/mainroad/bare_round_trips" \
  "$server_port" "$access" "$connections" "$seconds")"
echo "pairs_per_second $bare"
echo "errors $bare_errors"
echo "pair_p50_ms $bare_p50"
echo "pair_p99_ms $bare_p99"
echo "== nginx, static page of the same size, $connections connections"
nginx_out=$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency \
  "http://127.0.0.1:$nginx_port/page.htm")
echo "$nginx_out" | grep -E "Requests/sec|^ +99%"

value() { echo "$search" | sed -n "s/^$1 \([0-9.]*\).*/\1/p" | head -n 1; }
pages=$(value pages_per_second)
p50=$(value p50_ms)
p99=$(value p99_ms)
errors=$(value errors)
wrong=$(value not_a_result_list)
echo "== pages/s $pages, p50 $p50 ms, p99 $p99 ms; bare pairs/s $bare, pair p99 $bare_p99 ms"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
result "mainroad pages/s" "$pages/s" "bare pairs $bare/s" "$(ratio "$pages" "$bare")" ">= 0.30" \
  "$pages >= 0.3 * $bare"
result "mainroad p99" "$p99 ms" "bare pair p99 $bare_p99 ms" "$(ratio "$p99" "$bare_p99")" "< 3" \
  "$p99 < 3 * $bare_p99"
cpu=$(value host_cpu_us_per_page)
if [ -n "${BEFORE_BUILD_DIR:-}" ]; then
  cpu_before=$(sed -n 's/^host_cpu_us_per_page \([0-9.]*\).*/\1/p' "$work/before.txt")
  result "mainroad web-server CPU per page" "$cpu us" "before the changes $cpu_before us" \
    "$(ratio "$cpu" "$cpu_before")" "<= 0.80" "$cpu <= 0.8 * $cpu_before"
else
  echo "web-server CPU per page: $cpu us (set BEFORE_BUILD_DIR to compare with an earlier build)"
fi
[ "$errors" = 0 ] && [ "$wrong" = 0 ] && [ "$bare_errors" = 0 ] ||
  check_failed "mainroad errors" "$errors errors, $wrong not a result list, $bare_errors bare" "none"
exit "$bench_status"
