#!/usr/bin/env bash
# Main-road benchmark: today's whole stack against the whole stack of an earlier commit
# (BEFORE_REF, default aec8f22), alternately, in one run on this machine. Each stack is its own
# results server over its own fresh demo database (made by that results server), its own
# isapi-host and Corvane7.so with the configuration and site of its own commit. For each stack:
#   1. patient searches that land on a result list (PQuery, two results-server exchanges each)
#      through isapi-host and Corvane7.so, posted by wrk with fresh session stamps from 64
#      connections: pages per second, p50 and p99 latency, the CPU time of the results server
#      and of the web server per page, errors and answers that are not a result list;
#   2. the floor: the same pair of exchanges the page makes (the patient search PATQ, then the
#      patient's result list RESPATLQ), each on a new connection, straight to that stack's own
#      results server, 64 at once (the same client for both): pairs per second and their latency.
# The two stacks take turns, ROUNDS times each (the order swapped every round), and every
# measurement waits first for the connections of the one before to leave TIME_WAIT. Then nginx
# serves a static page of the result page's size, for scale.
# Targets (on the mean of the rounds), each printed as a RESULT line, the script exiting
# non-zero when one is missed: today's pages/s at least 1.10 x the earlier stack's (aim 1.25);
# today's p99 at most the earlier stack's; today's results-server CPU per page at most the
# earlier one's; today's bare pairs/s at least the earlier results server's; no error and every
# page a result list, in both stacks. The web server's CPU per page is printed beside them.
# Not part of CI. Installs wrk and nginx when missing.
# Settings (environment): DURATION (each measurement, default 15s), CONNECTIONS (64),
# WRK_THREADS (4), ROUNDS (2), BEFORE_REF (aec8f22), BEFORE_CACHE (where the earlier stack is
# built and kept, see before_stack.sh), BUILD_DIR (today's release build, default
# build/bench-mainroad), SETTLE_SECONDS (longest wait for TIME_WAIT, default 70), JOBS.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. bench/summary.sh

duration=${DURATION:-15s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
rounds=${ROUNDS:-2}
build=${BUILD_DIR:-$root/build/bench-mainroad}
before_ref=${BEFORE_REF:-aec8f22}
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

echo "load average before the builds: $(cut -d' ' -f1-3 /proc/loadavg)"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target results-server isapi-host Corvane7 bare_round_trips >/dev/null
before_src=$(bench/mainroad/before_stack.sh "$before_ref")
before_label=$(git rev-parse --short "$before_ref")
today_label="today ($(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . 2>/dev/null || echo +))"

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
wait_for() {  # FILE PATTERN
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  cat "$1"
  echo "did not start"
  exit 1
}
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# Connections closed by the measurement before wait out their TIME_WAIT (a minute): with tens of
# thousands of them every new loopback connection searches longer for a free port, which would
# slow whichever stack comes second.
settle() {
  local waited=0 count
  while count=$(ss -Htan state time-wait | wc -l) && [ "$count" -gt 2000 ] &&
    [ $waited -lt "${SETTLE_SECONDS:-70}" ]; do
    sleep 5
    waited=$((waited + 5))
  done
}

# The search page a stack answers for PHILLIPS, posted once with a fresh session stamp.
search_page() {  # GATEWAY ACCESS
  python3 - "$1" "$2" <<'PY'
import sys, time, urllib.parse, urllib.request
gateway, access = sys.argv[1], sys.argv[2]
digits = time.strftime("%y%d%m%H%M%S", time.localtime(time.time() + 900)) + "000"
stamp = "<%d>%s" % (sum(int(d) for d in digits) % 97, digits)
body = urllib.parse.urlencode({"SESSIONID": stamp, "ACCESS": access, "SearchID": "PHILLIPS",
                               "returncount": "20", "B1": "Patients"}).encode()
print(urllib.request.urlopen(gateway + "/PQuery", body).read().decode("latin-1"))
PY
}

# start_stack NAME SOURCE BUILD: the whole stack of one commit, SOURCE its source tree (site,
# templates) and BUILD its release build: its results server over a demo database it makes
# itself, its isapi-host and Corvane7.so configured as that commit's demo does. Sets
# server_pid[NAME], host_pid[NAME], server_port[NAME], gateway[NAME] and access[NAME].
declare -A server_pid host_pid server_port gateway access
start_stack() {
  local name=$1 source=$2 bin=$3 dir=$work/$1 key_args=() key_conf=""
  mkdir -p "$dir/scripts" "$dir/register"
  "$bin/bin/results-server" --init-demo "$dir/demo.db" >/dev/null
  # Results servers that sign access levels write their public key for the gateway to check.
  if "$bin/bin/results-server" --help | grep -q -- --public-key; then
    key_args=(--public-key "$dir/access.pub")
    key_conf="accesskeyfile=$dir/access.pub"
  fi
  "$bin/bin/results-server" --database "$dir/demo.db" --port 0 "${key_args[@]}" \
    >"$dir/server.out" 2>&1 &
  server_pid[$name]=$!
  pids+=($!)
  wait_for "$dir/server.out" " port "
  server_port[$name]=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$dir/server.out" | head -n 1)
  cp "$bin/gateway/1.1.0.7/Corvane7.so" "$dir/scripts/"
  {
    printf '%s\n' "webserver=127.0.0.1" "scripts=/scripts" "protocol=http" "corvaneroot=" \
      "templates=$source/site/templates/" "commsmethod=2" "corvaneserver=127.0.0.1" \
      "corvaneports=${server_port[$name]}" "logfile=$dir/corvane.log.htm" \
      "secureusers=$dir/register/"
    [ -z "$key_conf" ] || printf '%s\n' "$key_conf"
  } >"$dir/scripts/Corvane7.dat"
  "$bin/host/isapi-host" --port 0 --site "$source/site" --extensions "$dir/scripts" \
    --access-log "$dir/access.log" >"$dir/host.out" 2>&1 &
  host_pid[$name]=$!
  pids+=($!)
  wait_for "$dir/host.out" "listening on"
  gateway[$name]="http://127.0.0.1:$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$dir/host.out")/scripts/Corvane7.so"
  access[$name]=$(curl -s -X POST --data "UName=clinician&PWORD=Clinician-2024" "${gateway[$name]}/logon" |
    sed -n 's/.*name="ACCESS" value="\([^"]*\)".*/\1/p' | head -n 1 |
    python3 -c 'import html,sys; print(html.unescape(sys.stdin.read().strip()))')
  [ -n "${access[$name]}" ] || { echo "$name: logon failed"; exit 1; }
  # One page first: it must be a result list.
  search_page "${gateway[$name]}" "${access[$name]}" >"$dir/page.htm"
  grep -q RESULTID "$dir/page.htm" || { echo "$name: the search did not answer a result list"; exit 1; }
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure_pages NAME ROUND: the searches through that stack, after the network settled; wrk's
# report in $work/pages-NAME-ROUND.txt with the lines "host_cpu_us_per_page N",
# "server_cpu_us_per_page N" (user and system time over the run) and "load_average A B C".
measure_pages() {
  local file=$work/pages-$1-$2.txt host_before server_before host_after server_after
  settle
  echo "load_average $(load_average)" >"$file.load"  # at the start of the measurement
  host_before=$(cpu_ticks "${host_pid[$1]}")
  server_before=$(cpu_ticks "${server_pid[$1]}")
  ACCESS="${access[$1]}" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
    -s bench/mainroad/search.lua "${gateway[$1]}/PQuery" >"$file"
  host_after=$(cpu_ticks "${host_pid[$1]}")
  server_after=$(cpu_ticks "${server_pid[$1]}")
  local per_page
  per_page=$(awk -v h="$((host_after - host_before))" -v s="$((server_after - server_before))" \
    -v hz="$(getconf CLK_TCK)" '
    /requests in/ { n = $1 }
    END { if (n > 0) printf "host_cpu_us_per_page %.1f\nserver_cpu_us_per_page %.1f\n",
                            h / hz * 1e6 / n, s / hz * 1e6 / n }' "$file")
  printf '%s\n' "$(cat "$file.load")" "$per_page" >>"$file"
}

# measure_bare NAME ROUND: bare exchange pairs to that stack's results server, after the network
# settled; "pairs_per_second errors p50_ms p99_ms" in $work/bare-NAME-ROUND.txt.
measure_bare() {
  settle
  "$build/bench/mainroad/bare_round_trips" "${server_port[$1]}" "${access[$1]}" "$connections" \
    "$seconds" >"$work/bare-$1-$2.txt"
}

# figure NAME ROUND KEY: one figure of a measurement.
figure() {
  case $3 in
    pairs_per_second) awk '{ print $1 }' "$work/bare-$1-$2.txt" ;;
    bare_errors) awk '{ print $2 }' "$work/bare-$1-$2.txt" ;;
    *) sed -n "s/^$3 \([0-9.]*\).*/\1/p" "$work/pages-$1-$2.txt" | head -n 1 ;;
  esac
}
# rounds_of NAME KEY: the figure of every round, "a / b"; mean_of NAME KEY: their mean.
rounds_of() {
  local r out=""
  for r in $(seq "$rounds"); do out+="${out:+ / }$(figure "$1" "$r" "$2")"; done
  echo "$out"
}
mean_of() {
  local r
  for r in $(seq "$rounds"); do figure "$1" "$r" "$2"; done |
    awk '{ s += $1; n++ } END { printf "%.1f", n ? s / n : 0 }'
}
sum_of() {
  local r
  for r in $(seq "$rounds"); do figure "$1" "$r" "$2"; done | awk '{ s += $1 } END { print s + 0 }'
}

echo "== starting the $before_label stack (from $before_src) and the $today_label stack"
start_stack before "$before_src" "$before_src/build/release"
start_stack today "$root" "$build"
page_bytes=$(wc -c <"$work/today/page.htm")

for round in $(seq "$rounds"); do
  # The order swaps every round, so neither stack always follows the other.
  order=(before today)
  [ $((round % 2)) -eq 1 ] || order=(today before)
  for stack in "${order[@]}"; do
    echo "== round $round: $stack stack, result-list pages, $connections connections, $duration (load average $(load_average))"
    measure_pages "$stack" "$round"
    sed -n '/pages_per_second/,$p' "$work/pages-$stack-$round.txt"
  done
  for stack in "${order[@]}"; do
    echo "== round $round: $stack stack, bare PATQ + RESPATLQ pairs to its results server, $connections at once (load average $(load_average))"
    measure_bare "$stack" "$round"
    read -r pairs errors p50 p99 <"$work/bare-$stack-$round.txt"
    echo "pairs_per_second $pairs errors $errors pair_p50_ms $p50 pair_p99_ms $p99"
  done
done

# nginx serving a file of the result page's size, for scale.
mkdir -p "$work/site" "$work/nginx"
cp "$work/today/page.htm" "$work/site/page.htm"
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
echo "== nginx, static page of the result page's size ($page_bytes bytes), $connections connections"
wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$nginx_port/page.htm" |
  grep -E "Requests/sec|^ +99%"

echo
echo "== the two stacks (one figure per round; rounds: $rounds)"
echo "| stack | pages/s | p50 ms | p99 ms | results-server CPU per page µs | web-server CPU per page µs | bare PATQ+RESPATLQ pairs/s to its own results server | load average at the start |"
echo "|---|---|---|---|---|---|---|---|"
for stack in before today; do
  label=$before_label
  [ $stack = before ] || label=$today_label
  loads=""
  for r in $(seq "$rounds"); do
    loads+="${loads:+ / }$(sed -n 's/^load_average \([0-9.]*\).*/\1/p' "$work/pages-$stack-$r.txt")"
  done
  echo "| $label | $(rounds_of $stack pages_per_second) | $(rounds_of $stack p50_ms) | $(rounds_of $stack p99_ms) | $(rounds_of $stack server_cpu_us_per_page) | $(rounds_of $stack host_cpu_us_per_page) | $(rounds_of $stack pairs_per_second) | $loads |"
done
echo "load average now: $(load_average)"

pages_now=$(mean_of today pages_per_second) pages_then=$(mean_of before pages_per_second)
p99_now=$(mean_of today p99_ms) p99_then=$(mean_of before p99_ms)
server_now=$(mean_of today server_cpu_us_per_page) server_then=$(mean_of before server_cpu_us_per_page)
host_now=$(mean_of today host_cpu_us_per_page) host_then=$(mean_of before host_cpu_us_per_page)
bare_now=$(mean_of today pairs_per_second) bare_then=$(mean_of before pairs_per_second)
echo "web-server CPU per page: $host_now µs, $before_label stack $host_then µs ($(ratio "$host_now" "$host_then")x; no target)"
result "mainroad pages/s" "$pages_now/s" "$before_label stack $pages_then/s" \
  "$(ratio "$pages_now" "$pages_then")" ">= 1.10 (aim 1.25)" "$pages_now >= 1.1 * $pages_then"
result "mainroad p99" "$p99_now ms" "$before_label stack $p99_then ms" \
  "$(ratio "$p99_now" "$p99_then")" "<= 1" "$p99_now <= $p99_then"
result "mainroad results-server CPU per page" "$server_now µs" "$before_label stack $server_then µs" \
  "$(ratio "$server_now" "$server_then")" "<= 1" "$server_now <= $server_then"
result "mainroad bare pairs/s" "$bare_now/s" "$before_label results server $bare_then/s" \
  "$(ratio "$bare_now" "$bare_then")" ">= 1" "$bare_now >= $bare_then"
for stack in before today; do
  errors=$(($(sum_of $stack errors) + $(sum_of $stack not_a_result_list) + $(sum_of $stack bare_errors)))
  [ "$errors" -eq 0 ] || check_failed "mainroad errors ($stack stack)" \
    "$(sum_of $stack errors) errors, $(sum_of $stack not_a_result_list) not a result list, $(sum_of $stack bare_errors) bare" "none"
done
exit "$bench_status"
