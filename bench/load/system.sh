# Shell helpers shared by the load and fault scenarios (sourced, not run): a release build of the
# programs, a demo results server and isapi-host serving the site with Corvane7.so and
# Plotserves.so, all on free loopback ports in one scratch folder. Only 127.0.0.1 is used.
#
# Settings (environment): BUILD_DIR (default build/proof-release), JOBS (build jobs, default 4).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build/proof-release}
work=$(mktemp -d /tmp/corvane-proof-XXXXXX)
system_pids=()

system_cleanup() {
  local pid
  for pid in "${system_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${system_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap system_cleanup EXIT

build_programs() {
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" -j "${JOBS:-4}" \
    --target isapi-host Corvane7 Plotserves results-server load_walk logon_capacity >/dev/null
  host_bin="$build/host/isapi-host"
  server_bin="$build/bin/results-server"
  load_bin="$build/bench/load/load_walk"
  capacity_bin="$build/bench/load/logon_capacity"
  gateway_lib=$(find "$build/gateway/1.1.0.7" -name Corvane7.so | head -1)
  chart_lib="$build/chart/Plotserves.so"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# make_demo_database [argon2 options...]: $work/demo.db with the demo users.
make_demo_database() {
  "$server_bin" --init-demo "$work/demo.db" "$@" >/dev/null
}

# start_results_server ARGS...: runs it in the background; $server_pid. Waits for its line.
start_results_server() {
  # The public key lets the gateway check access data, as the demo sets it up.
  "$server_bin" --database "$work/demo.db" --public-key "$work/access.pub" "$@" \
    >"$work/server.out" 2>&1 &
  server_pid=$!
  system_pids+=("$server_pid")
  local i
  for i in $(seq 100); do
    grep -q "serving" "$work/server.out" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/server.out"
  echo "results-server did not start"
  return 1
}

# start_demo_results_server [argon2 options...]: a demo database made with the options and the
# results server over it on a free port, $port.
start_demo_results_server() {
  make_demo_database "$@"
  port=$(free_port)
  start_results_server --port "$port"
}

stop_results_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}

# write_gateway_config LINES: the scripts folder with both extensions and Corvane7.dat made of the
# given lines (they come first, so they win) and the usual settings.
write_gateway_config() {
  mkdir -p "$work/scripts" "$work/register" "$work/images" "$work/logs"
  cp "$gateway_lib" "$chart_lib" "$work/scripts/"
  {
    printf '%s\r\n' "$@"
    printf '%s\r\n' "templates=${TEMPLATES:-$root/site/templates}/" "logfile=$work/logs/corvane.log.htm" \
      "secureusers=$work/register" "protocol=http" "webserver=." "scripts=." "corvaneroot=" \
      "commsmethod=2" "corvaneserver=127.0.0.1" "accesskeyfile=$work/access.pub"
  } >"$work/scripts/Corvane7.dat"
}

# start_host [options...]: isapi-host on a free port serving the site, /scripts/ and /images/;
# $host_pid and $host_port.
start_host() {
  PLOTSERVE_IMAGE_FOLDER=${PLOTSERVE_IMAGE_FOLDER:-$work/images/} \
    "$host_bin" --port 0 --site "$root/site" --extensions "$work/scripts" \
    --alias "/images/=$work/images" --access-log "$work/access.log" "$@" >"$work/host.out" 2>&1 &
  host_pid=$!
  system_pids+=("$host_pid")
  local i
  for i in $(seq 100); do
    grep -q "listening on" "$work/host.out" 2>/dev/null && break
    sleep 0.1
  done
  host_port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$work/host.out")
  [ -n "$host_port" ] || { cat "$work/host.out"; echo "isapi-host did not start"; return 1; }
}

# get PATH: the body of a GET to the host.
get() {
  curl -s --max-time 120 "http://127.0.0.1:$host_port$1"
}

# post PATH BODY: the body of a form POST to the host.
post() {
  curl -s --max-time 120 -H 'Content-Type: application/x-www-form-urlencoded' \
    --data-binary "$2" "http://127.0.0.1:$host_port$1"
}

rss_kib() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# Checks and their outcome; `finish` ends the script with 0 only when every check passed.
check_status=0
check() {
  if eval "$2"; then echo "PASS $1"; else echo "FAIL $1"; check_status=1; fi
}
finish() {
  exit $check_status
}

# no_busy_slot: "/showBusy" lists no busy work slot.
no_busy_slot() {
  get /scripts/Corvane7.so/showBusy | grep -q "No busy users."
}

# start_load NAME USERS SECONDS: the load generator in the background; its report goes to
# $work/NAME.txt and its per-second counts to $work/NAME.csv. `wait_load` waits for it and
# prints the report.
start_load() {
  load_name=$1
  "$load_bin" --port "$host_port" --users "$2" --seconds "$3" --timeline "$work/$1.csv" \
    >"$work/$1.txt" 2>&1 &
  load_pid=$!
  system_pids+=("$load_pid")
}
wait_load() {
  wait "$load_pid" || true
  cat "$work/$load_name.txt"
}

# sum_of NAME KIND FROM TO: the pages of KIND (ok, busy, transport-failure, 5xx, no-answer,
# unexpected) counted in seconds FROM to TO (inclusive) of the load run NAME.
sum_of() {
  awk -F, -v kind="$2" -v from="$3" -v to="$4" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == kind) col = i; next }
    $1 >= from && $1 <= to { total += $col }
    END { print total + 0 }' "$work/$1.csv"
}

# total_of NAME KIND: the pages of KIND in the whole run NAME.
total_of() {
  sum_of "$1" "$2" 0 999999
}
