#!/usr/bin/env bash
# Attack: slow and idle peers against the results server (release build), by hand, not in CI.
# For each attack a probe logs on and asks for a patient every 0.5 s on fresh connections and
# the scenario prints the probes answered, the worst probe time, the server's resident memory
# and open descriptors, and how long after the attack the next probe was answered.
#   trickle  1,000 connections each sending one byte of a request every 5 s (re-opened when the
#            server closes them)
#   idle     10,000 connections that send nothing (re-opened when closed)
#   both     the two at once
# Expected: every probe answered, the worst under 100 ms.
# Settings (environment): SECONDS_PER_ATTACK (default 20), TRICKLERS (1000), IDLE (10000).
set -euo pipefail
source "$(dirname "$0")/../load/system.sh"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target results-server >/dev/null
server_bin="$build/bin/results-server"
make_demo_database --pwhash-ops 1 --pwhash-mem 8192
port=$(free_port)
start_results_server --port "$port"
ulimit -n "$(ulimit -Hn)"

attack() {
  python3 - "$port" "$server_pid" "$1" "${SECONDS_PER_ATTACK:-20}" "${TRICKLERS:-1000}" \
    "${IDLE:-10000}" <<'PY'
import os, selectors, socket, sys, time

port, pid, kind, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
tricklers = int(sys.argv[5]) if kind in ("trickle", "both") else 0
idlers = int(sys.argv[6]) if kind in ("idle", "both") else 0
STX, ETX, FS = "\x02", "\x03", "\x1c"

def frame(*cells):
    return (STX + FS.join(cells) + ETX).encode()

def exchange(request, limit=5.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=limit)
    s.settimeout(limit)
    s.sendall(request)
    reply = b""
    while b"\x03" not in reply:
        chunk = s.recv(65536)
        if not chunk:
            break
        reply += chunk
    s.close()
    return reply.decode("latin-1").strip(STX + ETX).split(FS)

def probe():
    begin = time.monotonic()
    try:
        logon = exchange(frame("p", "USERIDQ", "9", "clinician", "Clinician-2024", "127.0.0.1",
                               "", "", "", "", "", ""))
        if len(logon) < 12 or logon[4] != "OK":
            return None
        patient = exchange(frame("q", "PATQ", "5", "1000001", "", "20", "N", logon[11]))
        if len(patient) < 4 or patient[1] != "4":
            return None
    except OSError:
        return None
    return time.monotonic() - begin

def server_state():
    rss = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) // 1024
    return rss, len(os.listdir(f"/proc/{pid}/fd"))

selector = selectors.DefaultSelector()
peers = {}  # socket -> ("trickle" | "idle", next send time)

def open_peer(role):
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect_ex(("127.0.0.1", port))
    except OSError:
        s.close()
        return
    peers[s] = [role, time.monotonic()]
    selector.register(s, selectors.EVENT_READ)

def close_peer(s):
    selector.unregister(s)
    del peers[s]
    s.close()

for _ in range(tricklers):
    open_peer("trickle")
for _ in range(idlers):
    open_peer("idle")

served = failed = 0
worst = 0.0
most_rss = most_fds = 0
end = time.monotonic() + seconds
next_probe = time.monotonic()
sent_stx = set()
while time.monotonic() < end:
    for key, _ in selector.select(timeout=0.05):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:  # the server closed it: open a new one in its place
            role = peers[key.fileobj][0]
            close_peer(key.fileobj)
            open_peer(role)
    now = time.monotonic()
    for s, state in list(peers.items()):
        if state[0] == "trickle" and now >= state[1]:
            try:
                s.send(b"a" if s in sent_stx else b"\x02")
                sent_stx.add(s)
            except OSError:
                pass
            state[1] = now + 5.0
    if now >= next_probe:
        next_probe = now + 0.5
        took = probe()
        if took is None:
            failed += 1
        else:
            served += 1
            worst = max(worst, took)
        rss, fds = server_state()
        most_rss, most_fds = max(most_rss, rss), max(most_fds, fds)
for s in list(peers):
    close_peer(s)
attack_end = time.monotonic()
while probe() is None and time.monotonic() - attack_end < 30:
    time.sleep(0.05)
recovered = time.monotonic() - attack_end
rss, fds = server_state()
print(f"{kind}: {tricklers} trickling, {idlers} idle, {seconds:.0f} s: probes served {served}, "
      f"failed {failed}, worst {worst * 1000:.0f} ms; server at most {most_rss} MB resident, "
      f"{most_fds} descriptors; after the attack {rss} MB, {fds} descriptors, "
      f"answering again after {recovered * 1000:.0f} ms")
sys.exit(0 if failed == 0 and worst < 0.1 else 1)
PY
}

for kind in trickle idle both; do
  check "$kind: every probe answered within 100 ms" "attack $kind"
done
finish
