#!/usr/bin/env bash
# Load benchmark of isapi-host against nginx on this machine, in one run:
#   1. a 20 KB static file from nginx (the reference),
#   2. the same file from isapi-host,
#   3. a trivial extension action through isapi-host,
# each with wrk and 64 keep-alive connections, then each isapi-host case again with 300
# connections, which must show no error. Prints requests/s, p99 latency and the ratios to
# nginx's static rate, and checks them against the targets:
#   static >= 40% of nginx, extension >= 30% of nginx, p99 < 5 ms at 64 connections,
#   no errors at 300 connections.
# Installs wrk and nginx with apt-get when missing. Not part of CI.
# Settings (environment): DURATION (default 10s), WRK_THREADS (4), SERVER_THREADS (4),
# BUILD_DIR (build/bench-host).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

duration=${DURATION:-10s}
wrk_threads=${WRK_THREADS:-4}
server_threads=${SERVER_THREADS:-4}
build=${BUILD_DIR:-$root/build/bench-host}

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
cmake --build "$build" --target isapi-host bench_host_extension -j "$(nproc)" >/dev/null

work=$(mktemp -d /tmp/isapi-host-bench-XXXXXX)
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
chmod -R a+rX "$work"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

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
    listen 127.0.0.1:$nginx_port;
    root $work/site;
    location / { }
  }
}
EOF
"$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

# Every connection of wrk comes from 127.0.0.1, as the clients behind one proxy would: the limit
# of connections per address is raised for them as the host's README says, so that the 300
# connections measure the host's capacity rather than that limit (the attack run tests it).
"$build/host/isapi-host" --port 0 --site "$work/site" --extensions "$work/ext" \
  --io-threads "$server_threads" --max-connections-per-address 1024 \
  --access-log "$work/access.log" >"$work/host.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on" "$work/host.out" 2>/dev/null && break
  sleep 0.1
done
host_port=$(sed -n 's/.*listening on .*:\([0-9]*\)$/\1/p' "$work/host.out")
[ -n "$host_port" ] || { cat "$work/host.out"; echo "isapi-host did not start"; exit 1; }
sleep 0.5

nginx_url="http://127.0.0.1:$nginx_port/file20k.htm"
static_url="http://127.0.0.1:$host_port/file20k.htm"
ext_url="http://127.0.0.1:$host_port/scripts/bench_host_extension.so/hello"
# Each case must answer 200 before it is measured.
for url in "$nginx_url" "$static_url" "$ext_url"; do
  python3 -c "import urllib.request,sys; urllib.request.urlopen(sys.argv[1]).read()" "$url"
done

# Runs wrk; prints "requests_per_second p99_ms errors".
measure() {
  local url=$1 connections=$2 out
  out=$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency "$url")
  python3 - "$out" <<'EOF'
import re, sys
out = sys.argv[1]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
p99 = re.search(r"^\s*99%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
errors = 0
m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
if m:
    errors += sum(int(x) for x in m.groups())
m = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
if m:
    errors += int(m.group(1))
print(f"{rps:.0f} {float(p99.group(1)) * scale:.3f} {errors}")
EOF
}

read -r nginx_rps nginx_p99 nginx_err <<<"$(measure "$nginx_url" 64)"
read -r static_rps static_p99 static_err <<<"$(measure "$static_url" 64)"
read -r ext_rps ext_p99 ext_err <<<"$(measure "$ext_url" 64)"
read -r _ _ static300_err <<<"$(measure "$static_url" 300)"
read -r _ _ ext300_err <<<"$(measure "$ext_url" 300)"

python3 - "$nginx_rps" "$nginx_p99" "$static_rps" "$static_p99" "$ext_rps" "$ext_p99" \
  "$nginx_err" "$static_err" "$ext_err" "$static300_err" "$ext300_err" <<'EOF'
import sys
(nginx_rps, nginx_p99, static_rps, static_p99, ext_rps, ext_p99) = map(float, sys.argv[1:7])
errors = dict(zip(["nginx 64", "static 64", "extension 64", "static 300", "extension 300"],
                  map(int, sys.argv[7:12])))
print(f"{'case':<28}{'requests/s':>12}{'p99 ms':>10}{'vs nginx':>10}")
print(f"{'nginx, 20 KB file':<28}{nginx_rps:>12.0f}{nginx_p99:>10.2f}{1:>10.2f}")
print(f"{'isapi-host, 20 KB file':<28}{static_rps:>12.0f}{static_p99:>10.2f}{static_rps / nginx_rps:>10.2f}")
print(f"{'isapi-host, extension':<28}{ext_rps:>12.0f}{ext_p99:>10.2f}{ext_rps / nginx_rps:>10.2f}")
print("errors: " + ", ".join(f"{k} {v}" for k, v in errors.items()))
checks = [
    ("static file rate >= 40% of nginx", static_rps >= 0.4 * nginx_rps),
    ("extension rate >= 30% of nginx", ext_rps >= 0.3 * nginx_rps),
    ("p99 < 5 ms at 64 connections", static_p99 < 5 and ext_p99 < 5),
    ("no errors at 300 connections", errors["static 300"] == 0 and errors["extension 300"] == 0),
]
for name, ok in checks:
    print(f"{'PASS' if ok else 'FAIL'}  {name}")
# One summary line per target: figure, anchor, ratio, target, outcome.
verdict = lambda ok: "met" if ok else "missed"
print(f"RESULT host static file | {static_rps:.0f}/s | nginx {nginx_rps:.0f}/s | "
      f"{static_rps / nginx_rps:.2f} | >= 0.40 | {verdict(checks[0][1])}")
print(f"RESULT host extension | {ext_rps:.0f}/s | nginx {nginx_rps:.0f}/s | "
      f"{ext_rps / nginx_rps:.2f} | >= 0.30 | {verdict(checks[1][1])}")
print(f"RESULT host p99 | {max(static_p99, ext_p99):.2f} ms | - | - | < 5 ms | {verdict(checks[2][1])}")
print(f"RESULT host 300 connections | {errors['static 300'] + errors['extension 300']} errors | - | - "
      f"| none | {verdict(checks[3][1])}")
sys.exit(0 if all(ok for _, ok in checks) else 1)
EOF
