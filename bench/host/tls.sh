#!/usr/bin/env bash
# https benchmark of isapi-host against nginx on this machine, in one run, both with the same
# self-signed P-256 certificate, TLS 1.2 and 1.3 and the same cipher list:
#   1. a 20 KB static file over keep-alive connections (64, wrk): requests/s;
#   2. the same file with a new connection for every request ("Connection: close"): each
#      request pays a full TLS handshake, so this is handshakes/s;
#   3. for scale, a trivial extension action through isapi-host over keep-alive https;
#   4. for scale, the clinician's main road over keep-alive https: a logged-on clinician's
#      patient search landing on a result list (bench/mainroad/search.lua), through Corvane7.so
#      and a results server over a fresh demo database.
# Targets (each a RESULT line; the script exits non-zero when one is missed): isapi-host at least
# 0.75 of nginx for 1 and for 2, no errors (in 4 also no page that is not a result list). nginx runs from a configuration in a temporary
# folder on a loopback port, not as the system's service. Installs wrk and nginx when missing.
# Not part of CI.
# Settings (environment): DURATION (default 10s), CONNECTIONS (64), WRK_THREADS (4),
# SERVER_THREADS (4), BUILD_DIR (build/bench-host).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
. bench/summary.sh

duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
server_threads=${SERVER_THREADS:-4}
build=${BUILD_DIR:-$root/build/bench-host}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
command -v openssl >/dev/null || need+=(openssl)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target isapi-host bench_host_extension results-server Corvane7 -j "${JOBS:-4}" >/dev/null

work=$(mktemp -d /tmp/isapi-host-tls-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/ext" "$work/nginx"
head -c 20480 /dev/urandom | base64 -w 76 | head -c 20480 >"$work/site/file20k.htm"
cp "$build/bench/host/bench_host_extension.so" "$work/ext/"
cp "$build/gateway/1.1.0.7/Corvane7.so" "$work/ext/"
(umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null)
# nginx's workers read the site as another user; the key stays readable by its owner only.
chmod a+x "$work"
chmod -R a+rX "$work/site" "$work/ext"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The host's own protocol versions and TLS 1.2 cipher list (host/tls_context.cpp), given to
# nginx too, so that both agree on the same suites.
ciphers="ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384"
ciphers+=":ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305"
ciphers+=":DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes $server_threads;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx/access.log combined buffer=64k;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/tls.crt;
    ssl_certificate_key $work/tls.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_ciphers $ciphers;
    add_header Strict-Transport-Security "max-age=31536000" always;
    root $work/site;
    location / { }
  }
}
EOF
"$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

# The results server over a fresh demo database, for the gateway next to the test extension.
"$build/bin/results-server" --init-demo "$work/demo.db" >/dev/null
"$build/bin/results-server" --database "$work/demo.db" --port 0 --public-key "$work/access.pub" \
  >"$work/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q " port " "$work/server.out" 2>/dev/null && break
  sleep 0.1
done
server_port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$work/server.out" | head -n 1)
[ -n "$server_port" ] || { cat "$work/server.out"; echo "results-server did not start"; exit 1; }
mkdir -p "$work/register"
printf '%s\n' "webserver=127.0.0.1" "scripts=/scripts" "protocol=http" "corvaneroot=" \
  "templates=$root/site/templates/" "commsmethod=2" "corvaneserver=127.0.0.1" \
  "corvaneports=$server_port" "logfile=$work/corvane.log.htm" "secureusers=$work/register/" \
  "accesskeyfile=$work/access.pub" >"$work/ext/Corvane7.dat"

# Every connection of wrk comes from 127.0.0.1: the per-address limit is raised as for clients
# behind one proxy, so that the run measures the host rather than that limit.
"$build/host/isapi-host" --port 0 --site "$work/site" --extensions "$work/ext" \
  --io-threads "$server_threads" --max-connections-per-address 4096 \
  --tls-cert "$work/tls.crt" --tls-key "$work/tls.key" \
  --access-log "$work/access.log" >"$work/host.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on" "$work/host.out" 2>/dev/null && break
  sleep 0.1
done
host_port=$(sed -n 's/.*listening on [^ ]*:\([0-9]*\) .*/\1/p' "$work/host.out")
[ -n "$host_port" ] || { cat "$work/host.out"; echo "isapi-host did not start"; exit 1; }
sleep 0.5

nginx_url="https://127.0.0.1:$nginx_port/file20k.htm"
static_url="https://127.0.0.1:$host_port/file20k.htm"
ext_url="https://127.0.0.1:$host_port/scripts/bench_host_extension.so/hello"
for url in "$nginx_url" "$static_url" "$ext_url"; do
  curl -skf -o /dev/null "$url" || { echo "no 200 from $url"; exit 1; }
done
# One clinician's logon gives the access token every search of the main road posts.
gateway_url="https://127.0.0.1:$host_port/scripts/Corvane7.so"
access=$(curl -sk -X POST --data "UName=clinician&PWORD=Clinician-2024" "$gateway_url/logon" |
  sed -n 's/.*name="ACCESS" value="\([^"]*\)".*/\1/p' | head -n 1 |
  python3 -c 'import html,sys; print(html.unescape(sys.stdin.read().strip()))')
[ -n "$access" ] || { echo "the clinician's logon through the gateway failed"; exit 1; }

# Runs wrk; prints "requests_per_second errors". Further arguments go to wrk.
measure() {
  local url=$1 out
  shift
  out=$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" "$@" "$url")
  python3 - "$out" <<'EOF'
import re, sys
out = sys.argv[1]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
errors = 0
m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
if m:
    # A server that closes after each answer shows up as read errors when wrk finds the
    # connection closed; only connect errors, write errors and timeouts are failures.
    errors += int(m.group(1)) + int(m.group(3)) + int(m.group(4))
m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
if m:
    errors += int(m.group(1))
print(f"{rps:.0f} {errors}")
EOF
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) processors, $(uname -srm); load average before the run: $load"
echo "wrk: $wrk_threads threads, $connections connections, $duration each; servers: $server_threads threads"

read -r nginx_keep nginx_keep_err <<<"$(measure "$nginx_url")"
read -r host_keep host_keep_err <<<"$(measure "$static_url")"
read -r nginx_new nginx_new_err <<<"$(measure "$nginx_url" -H "Connection: close")"
read -r host_new host_new_err <<<"$(measure "$static_url" -H "Connection: close")"
read -r ext_keep ext_keep_err <<<"$(measure "$ext_url")"
road=$(ACCESS="$access" wrk -t"$wrk_threads" -c"$connections" -d"$duration" \
  -s bench/mainroad/search.lua "$gateway_url/PQuery")
road_pages=$(sed -n 's/^pages_per_second \([0-9]*\).*/\1/p' <<<"$road")
road_err=$(($(sed -n 's/^errors \([0-9]*\).*/\1/p' <<<"$road") + \
  $(sed -n 's/^not_a_result_list \([0-9]*\).*/\1/p' <<<"$road")))
road_p99=$(sed -n 's/^p99_ms \([0-9.]*\).*/\1/p' <<<"$road")
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-44s%12s%8s\n' case requests/s errors
printf '%-44s%12s%8s\n' "nginx https, 20 KB file, keep-alive" "$nginx_keep" "$nginx_keep_err"
printf '%-44s%12s%8s\n' "isapi-host https, 20 KB file, keep-alive" "$host_keep" "$host_keep_err"
printf '%-44s%12s%8s\n' "nginx https, new connection each" "$nginx_new" "$nginx_new_err"
printf '%-44s%12s%8s\n' "isapi-host https, new connection each" "$host_new" "$host_new_err"
printf '%-44s%12s%8s\n' "isapi-host https, extension, keep-alive" "$ext_keep" "$ext_keep_err"
printf '%-44s%12s%8s  (p99 %s ms)\n' "isapi-host https, result-list page, keep-alive" "$road_pages" \
  "$road_err" "$road_p99"

result "host https keep-alive" "$host_keep/s" "nginx $nginx_keep/s" "$(ratio "$host_keep" "$nginx_keep")" ">= 0.75" \
  "$host_keep >= 0.75 * $nginx_keep"
result "host https new connections" "$host_new/s" "nginx $nginx_new/s" "$(ratio "$host_new" "$nginx_new")" ">= 0.75" \
  "$host_new >= 0.75 * $nginx_new"
errors=$((host_keep_err + host_new_err + ext_keep_err + road_err))
result "host https errors" "$errors" - - "none" "$errors == 0"
exit "$bench_status"
