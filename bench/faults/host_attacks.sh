#!/usr/bin/env bash
# Attacks on isapi-host, for the fault run. Source this file after bench/load/system.sh, once the
# host runs ($host_pid, $host_port); each attack_* function attacks, prints what it measured on
# lines "host-attack NAME: ...", and records its checks with `check`. Run on its own, the file
# starts the system and runs every attack in turn.
#
#   attack_host_big_fields                 one GET with a 70,000-byte field, one with 65,535
#   attack_host_idle_connections N SECS    N idle connections from 100 addresses held SECS
#                                          seconds under a limit of 1,024 descriptors (set on
#                                          the running host, and left so: run it last), while a
#                                          new user fetches a page on a fresh connection every
#                                          0.5 s
#   attack_host_trickled_bodies N SECS A   N bodies trickled at 1,100 bytes/s from A addresses
#                                          for SECS seconds, while the clinician's road is
#                                          probed every 0.5 s; meant for a host started under a
#                                          limit of 1,024 descriptors (it counts its connections
#                                          against the limit it started with)
#   attack_host_churn N SECS A             N keep-alive connections from A addresses, each
#                                          asking for a page every second and reopened every
#                                          third request, while the road is probed
#   attack_host_large_bodies N BYTES       N clients each posting BYTES at once
#   attack_host_extension_flood N SECS     N clients posting large chart requests for SECS
#                                          seconds while gateway pages are fetched
#
# Each one's probe fetches a page on a fresh connection; "worst probe" is the slowest, "recovery"
# the time from the end of the attack until a fresh request is answered again.

# host_probe_ms PATH: milliseconds for one GET on a fresh connection, or "fail".
host_probe_ms() {
  local out
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 10 \
    "http://127.0.0.1:$host_port$1") || { echo fail; return; }
  [ "${out%% *}" = 200 ] || { echo fail; return; }
  awk -v t="${out#* }" 'BEGIN { printf "%d", t * 1000 }'
}

# host_cpu_ticks: the host's user and system CPU time so far, in clock ticks.
host_cpu_ticks() {
  awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$host_pid/stat"
}

host_descriptors() {
  ls "/proc/$host_pid/fd" 2>/dev/null | wc -l
}

host_alive() {
  kill -0 "$host_pid" 2>/dev/null
}

# host_recovery_ms: waits until a fresh request is answered; milliseconds it took (or "never"
# after 30 s).
host_recovery_ms() {
  local begin now
  begin=$(date +%s%N)
  for _ in $(seq 600); do
    if [ "$(host_probe_ms /corvanelogon.htm)" != fail ]; then
      now=$(date +%s%N)
      echo $(((now - begin) / 1000000))
      return
    fi
    sleep 0.05
  done
  echo never
}

attack_host_big_fields() {
  local statuses
  statuses=$(python3 - "$host_port" <<'PY'
import socket, sys
port = int(sys.argv[1])
for size in (70000, 65535):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /corvanelogon.htm HTTP/1.1\r\nHost: x\r\nX-Big: " + b"v" * size + b"\r\n\r\n")
    s.settimeout(10)
    try:
        answer = s.recv(100).split(b" ")
        print(answer[1].decode() if len(answer) > 1 else "none", end=" ")
    except OSError:
        print("none", end=" ")
    s.close()
PY
)
  echo "host-attack big fields: answers ${statuses}; probe $(host_probe_ms /corvanelogon.htm) ms"
  check "a 70,000- and a 65,535-byte field answer 431" '[ "$statuses" = "431 431 " ]'
  check "the host lives on after oversized fields" host_alive
}

attack_host_idle_connections() {
  local count=${1:-1500} seconds=${2:-10} before after ticks recovery held
  # The attacker needs more descriptors than the host is allowed.
  prlimit --pid "$host_pid" --nofile=1024:1024
  rm -f "$work/idle.ready" "$work/idle.txt"
  python3 - "$host_port" "$count" "$seconds" "$work/idle.ready" >"$work/idle.txt" <<'PY' &
import resource, socket, sys, time
port, count, seconds, ready = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
def get(connection):
    begin = time.time()
    connection.sendall(b"GET /corvanelogon.htm HTTP/1.1\r\nHost: x\r\n\r\n")
    def more():
        chunk = connection.recv(65536)
        if not chunk:
            raise ConnectionError("closed without an answer")
        return chunk
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += more()
    head, _, body = answer.partition(b"\r\n\r\n")
    length = int([l for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")][0]
                 .split(b":")[1])
    while len(body) < length:
        body += more()
    return int((time.time() - begin) * 1000)
held = []
for _ in range(count):
    try:
        # From other addresses than the new user (127.0.0.1), within the per-address limit.
        held.append(socket.create_connection(("127.0.0.1", port), timeout=5,
                                             source_address=(f"127.0.0.{2 + len(held) % 100}", 0)))
    except OSError:
        break
open(ready, "w").close()
worst, failed, end = 0, 0, time.time() + seconds
while time.time() < end:
    try:
        # A new user: the oldest idle connections make room for it.
        with socket.create_connection(("127.0.0.1", port), timeout=10) as user:
            worst = max(worst, get(user))
    except OSError:
        failed += 1
    time.sleep(0.5)
print(f"{len(held)} {worst} {failed}")
PY
  local attacker=$!
  while [ ! -e "$work/idle.ready" ] && kill -0 "$attacker" 2>/dev/null; do sleep 0.1; done
  sleep 0.5
  before=$(host_cpu_ticks)
  sleep 2
  after=$(host_cpu_ticks)
  ticks=$((after - before))
  local descriptors
  descriptors=$(host_descriptors)
  wait "$attacker" || true
  recovery=$(host_recovery_ms)
  read -r held worst failed <"$work/idle.txt"
  echo "host-attack idle connections: $held held, host descriptors $descriptors," \
    "CPU $((ticks * 100 / $(getconf CLK_TCK) / 2))% over 2 s; new users:" \
    "worst ${worst} ms, ${failed} failed; recovery ${recovery} ms after they closed"
  check "the host does not spin while out of descriptors" '[ "$ticks" -lt "$(getconf CLK_TCK)" ]'
  check "a new user is served within 1 s while idle connections are held" \
    '[ "$failed" -eq 0 ] && [ "$worst" -lt 1000 ]'
  check "the host answers within 1 s after idle connections close" \
    '[ "$recovery" != never ] && [ "$recovery" -le 1000 ]'
}

# host_attack_probed NAME SECONDS ATTACK ARGS...: one attack of attack_tools.py, meant to last
# SECONDS, while the clinician's road (logon page, logon, result list) is probed on fresh
# connections.
host_attack_probed() {
  local name=$1 seconds=$2 code=0 tools
  shift 2
  tools="$(dirname "${BASH_SOURCE[0]}")/attack_tools.py"
  python3 "$tools" probe-during "$host_port" "$seconds" -- python3 "$tools" "$@" |
    sed "s/^/host-attack $name: /" || code=$?
  check "$name: every probe answered within 1 s during and after the attack" '[ "$code" -eq 0 ]'
  check "the host lives on after $name" host_alive
}

attack_host_trickled_bodies() {
  local count=${1:-1000} seconds=${2:-20} addresses=${3:-16}
  host_attack_probed "$count bodies trickled from $addresses addresses" "$seconds" \
    trickled-bodies "$host_port" "$count" "$seconds" "$addresses"
}

attack_host_churn() {
  local count=${1:-6000} seconds=${2:-20} addresses=${3:-600}
  host_attack_probed "$count churning keep-alive connections from $addresses addresses" \
    "$seconds" churn "$host_port" "$count" "$seconds" "$addresses"
}

attack_host_large_bodies() {
  local clients=${1:-300} bytes=${2:-1048576} idle peak=0 rss statuses settled
  idle=$(rss_kib "$host_pid")
  python3 - "$host_port" "$clients" "$bytes" >"$work/bodies.txt" <<'PY' &
import socket, sys, threading
port, clients, size = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
body = b"UName=" + b"u" * (size - 6)
statuses = []
def post():
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=60)
        s.sendall(b"POST /scripts/Corvane7.so/logon HTTP/1.1\r\nHost: x\r\n"
                  b"Content-Type: application/x-www-form-urlencoded\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
        statuses.append(s.recv(100).split(b" ")[1].decode())
    except Exception:
        statuses.append("none")
threads = [threading.Thread(target=post) for _ in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
print(" ".join(f"{code}:{statuses.count(code)}" for code in sorted(set(statuses))))
PY
  local attacker=$!
  while kill -0 "$attacker" 2>/dev/null; do
    rss=$(rss_kib "$host_pid")
    [ "$rss" -le "$peak" ] || peak=$rss
    sleep 0.1
  done
  wait "$attacker" || true
  statuses=$(cat "$work/bodies.txt")
  sleep 2
  settled=$(rss_kib "$host_pid")
  echo "host-attack large bodies: $clients x $bytes bytes: answers $statuses;" \
    "resident idle ${idle} KiB, peak ${peak} KiB, 2 s after ${settled} KiB"
  check "bodies in flight stay within the budget (peak under 200 MB)" '[ "$peak" -lt 204800 ]'
  check "resident memory returns near its idle level" '[ "$settled" -lt $((idle + 32768)) ]'
  check "the host lives on after large bodies" host_alive
}

attack_host_extension_flood() {
  local clients=${1:-32} seconds=${2:-10} worst=0 failures=0 probe
  python3 - "$host_port" "$clients" "$seconds" <<'PY' &
import socket, sys, threading, time
port, clients, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
series = "&".join(f"s{i}.data=" + ";".join(f"{x},{(x * 7 + i) % 1000}" for x in range(0, 1000, 2))
                  for i in range(1, 101))
body = f"xmin=0&xmax=1000&ymin=0&ymax=1000&counts=100&{series}".encode()[:1048576]
end = time.time() + seconds
def flood():
    while time.time() < end:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=120)
            s.sendall(b"POST /scripts/Plotserves.so/graph HTTP/1.1\r\nHost: x\r\n"
                      b"Content-Type: application/x-www-form-urlencoded\r\n"
                      b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            while s.recv(65536):
                pass
        except Exception:
            time.sleep(0.1)
threads = [threading.Thread(target=flood) for _ in range(clients)]
for t in threads: t.start()
for t in threads: t.join()
PY
  local attacker=$!
  sleep 1
  while kill -0 "$attacker" 2>/dev/null; do
    probe=$(host_probe_ms /scripts/Corvane7.so/logon)
    if [ "$probe" = fail ]; then
      failures=$((failures + 1))
    elif [ "$probe" -gt "$worst" ]; then
      worst=$probe
    fi
    sleep 0.5
  done
  wait "$attacker" || true
  echo "host-attack extension flood: $clients chart clients for ${seconds}s: gateway probe" \
    "worst ${worst} ms, ${failures} failed"
  check "gateway pages answer while charts are flooded" \
    '[ "$failures" -eq 0 ] && [ "$worst" -lt 1000 ]'
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  source "$(dirname "$0")/../load/system.sh"
  build_programs
  start_demo_results_server --pwhash-ops 1 --pwhash-mem 8192
  write_gateway_config "corvaneports=$port"
  start_host
  attack_host_big_fields
  attack_host_large_bodies 300 1048576
  attack_host_extension_flood 32 10
  attack_host_churn 6000 20 600
  attack_host_idle_connections 1500 10
  # A host started under 1,024 descriptors (the attackers get the same limit from here on).
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  ulimit -n 1024
  start_host
  attack_host_trickled_bodies 1000 20 16
  attack_host_trickled_bodies 1000 20 200
  finish
fi
