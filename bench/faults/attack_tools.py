#!/usr/bin/env python3
"""Attacks on a running system and the probe that watches a clinician's road meanwhile.

Used by bench/faults/attacks.sh, which starts the programs. Every address is 127.0.0.1.

  attack_tools.py probe-during PORT SECONDS [--browser-from ADDRESS] -- COMMAND...
      runs COMMAND while a probe logs on and opens a result list every 0.5 s on fresh
      connections, then keeps probing until the road answers again (at most 30 s) and prints
      one line: probes served, the worst probe time, and the time to recover.
  attack_tools.py NAME ARGS...   one attack (see the functions below and lockout_attacks.py);
      prints what it saw and exits non-zero when the attack's own check failed.
"""

import os
import socket
import subprocess
import sys
import threading
import time

from loopback_http import GATEWAY, HOST, field, form, http, raise_descriptor_limit

# A probe step slower than this, or answered with anything but 200, counts as a miss.
STEP_LIMIT = 1.0


def timed(steps, name, port, method, path, body=b"", source=None, headers=None):
    """One probe step: the answer, with (name, status, seconds) appended to STEPS."""
    begin = time.monotonic()
    try:
        status, page = http(port, method, path, body, timeout=STEP_LIMIT + 9, source=source,
                            headers=headers)
    except Exception:
        steps.append((name, "no answer", time.monotonic() - begin))
        raise
    steps.append((name, status, time.monotonic() - begin))
    if status != 200:
        raise ValueError(f"{name} {status}")
    return page


def road(port, steps=None, browser=None):
    """The probe's road: logon page, logon, a patient search that lands on a result list, each
    on a fresh connection. BROWSER, a (source address, device cookie) pair, walks it as the
    clinician's browser from that address with its cookie."""
    steps = [] if steps is None else steps
    source, cookie = browser or (None, None)
    timed(steps, "logon page", port, "GET", "/corvanelogon.htm", source=source)
    page = timed(steps, "logon", port, "POST", GATEWAY + "logon",
                 form(UName="clinician", PWORD="Clinician-2024"), source=source,
                 headers=[f"Cookie: {cookie}"] if cookie else None)
    stamp, access = field(page, "SESSIONID"), field(page, "ACCESS")
    page = timed(steps, "result list", port, "POST", GATEWAY + "PQuery",
                 form(SESSIONID=stamp, ACCESS=access, B1="Patients", SearchID="PHILLIPS",
                      returncount="10"))
    if b"RESULTID" not in page:
        raise ValueError("no result list")


def road_missed(steps):
    """The steps of one road that missed: not 200, or slower than the step limit."""
    return [s for s in steps if s[1] != 200 or s[2] > STEP_LIMIT]


def browser_cookie(port):
    """The device cookie ("name=value") that a logon of the clinician from 127.0.0.1 sets."""
    head = []
    http(port, "POST", GATEWAY + "logon", form(UName="clinician", PWORD="Clinician-2024"),
         response_head=head)
    for line in head:
        if line.lower().startswith("set-cookie: corvanedevice"):
            return line.split(":", 1)[1].strip().split(";")[0]
    raise ValueError("no device cookie")


def probe_during(port, seconds, command, browser_from=None):
    """Runs COMMAND while the probe walks the road every 0.5 s; passes only when every step of
    every road during the attack was answered 200 within the step limit, the road answers
    again within 30 s after it, and COMMAND itself exited 0 (its own check passed). With
    BROWSER_FROM the probe is the clinician's browser, which logged on once before the attack,
    walking from that (attacked) address with its cookies."""
    browser = (browser_from, browser_cookie(port)) if browser_from else None
    results = []
    stop = threading.Event()

    def probe():
        while not stop.is_set():
            begin = time.monotonic()
            steps = []
            try:
                road(port, steps, browser)
                ok = not road_missed(steps)
            except Exception:
                ok = False
            results.append((begin, time.monotonic() - begin, ok, steps))
            stop.wait(max(0.0, 0.5 - (time.monotonic() - begin)))

    thread = threading.Thread(target=probe, daemon=True)
    thread.start()
    attack = subprocess.Popen(command)
    try:
        attack.wait(timeout=seconds + 120)
    except subprocess.TimeoutExpired:
        attack.kill()
    ended = time.monotonic()
    attack_code = attack.returncode
    recovered = None
    while time.monotonic() - ended < 30:
        try:
            steps = []
            road(port, steps, browser)
            if not road_missed(steps):
                recovered = time.monotonic() - ended
                break
        except Exception:
            time.sleep(0.1)
    stop.set()
    thread.join()
    during = [r for r in results if r[0] < ended]
    served = sum(1 for r in during if r[2])
    worst = max((step[2] for r in during for step in r[3]), default=0.0)
    statuses = {}
    for r in during:
        for step in r[3]:
            statuses[step[1]] = statuses.get(step[1], 0) + 1
    print(f"probe: {served}/{len(during)} roads served in full during the attack (step answers "
          f"{statuses}), worst step {worst * 1000:.0f} ms, "
          f"recovered {'after %.2f s' % recovered if recovered is not None else 'NOT within 30 s'}")
    missed = [step for r in during for step in road_missed(r[3])]
    for step in missed[:5]:
        print(f"  missed: {step[0]} {step[1]} after {step[2] * 1000:.0f} ms")
    if attack_code:
        print(f"  the attack's own check failed (exit {attack_code})")
    passed = (recovered is not None and len(during) > 0 and served == len(during) and
              attack_code == 0)
    return 0 if passed else 1


def big_header(port):
    """Header fields of 65,535, 70,000 and 200,000 bytes: each must get 431, the host live."""
    for size in (65535, 70000, 200000):
        try:
            status, _ = http(port, "GET", "/corvanelogon.htm", headers=["X-Big: " + "a" * size])
            print(f"field of {size} bytes: {status}")
        except Exception as error:
            print(f"field of {size} bytes: no answer ({error})")
    status, _ = http(port, "GET", "/corvanelogon.htm")
    print(f"afterwards the logon page: {status}")


def hold_connections(port, count, seconds, trickle=False):
    """COUNT connections held open for SECONDS; with trickle each sends one byte every 5 s."""
    raise_descriptor_limit()
    sockets = []
    refused = 0
    for _ in range(count):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex((HOST, port))
            sockets.append(s)
        except OSError:
            refused += 1
    print(f"opened {len(sockets)} connections ({refused} refused)" + (", trickling" if trickle else ""))
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if trickle:
            for s in sockets:
                try:
                    s.send(b"\x02")
                except OSError:
                    pass
        time.sleep(min(5.0, max(0.0, end - time.monotonic())))
    for s in sockets:
        s.close()


def server_flood(port, idle, trickling, seconds):
    threads = [threading.Thread(target=hold_connections, args=(port, idle, seconds)),
               threading.Thread(target=hold_connections, args=(port, trickling, seconds, True))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def chart_request(series, points, width):
    parts = ["xmin=0", "xmax=1000", "ymin=0", "ymax=1000", f"counts={series}"]
    data = ";".join(f"{i},{(i * 37) % 1000}" for i in range(points))
    for n in range(1, series + 1):
        parts += [f"s{n}.lthkn={width}", f"s{n}.showdot=on", f"s{n}.dsize=255", f"s{n}.data={data}"]
    return "&".join(parts)


def post_from_clients(port, path, body, clients, until=None):
    """CLIENTS threads posting BODY to PATH, once each or, with UNTIL, again and again until
    that monotonic time; the count of each answer status."""
    counts = {}
    lock = threading.Lock()

    def client():
        while True:
            try:
                status, _ = http(port, "POST", path, body, timeout=60)
            except Exception:
                status = "no answer"
            with lock:
                counts[status] = counts.get(status, 0) + 1
            if until is None or time.monotonic() >= until:
                return

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return counts


def charts(port, clients, seconds):
    """CLIENTS connections posting chart requests of about 1 MiB (100 series, 255-pixel lines)."""
    body = form(graphdata=chart_request(100, 850, 255))
    counts = post_from_clients(port, "/scripts/Plotserves.so/graph", body, clients,
                               until=time.monotonic() + seconds)
    print(f"{len(body)} byte chart requests answered: {counts}")
    begin = time.monotonic()
    status, answer = http(port, "GET", "/scripts/Plotserves.so/graph?gsize=4096,4096&xmin=0&xmax=10"
                          "&ymin=0&ymax=10&counts=1&s1.data=1,1;9,9", timeout=120)
    print(f"one 4096 x 4096 chart: {status}, {len(answer)} bytes in {time.monotonic() - begin:.2f} s")


def bodies(port, clients, size):
    """CLIENTS connections each posting a body of SIZE bytes at once."""
    raise_descriptor_limit()
    body = b"SearchID=" + b"a" * (size - 9)
    counts = post_from_clients(port, GATEWAY + "PQuery", body, clients)
    print(f"{clients} bodies of {size} bytes answered: {counts}")


def endless_peer(listen_port, seconds):
    """A results server that answers every request with STX and then endless data."""
    from tamper_peer import serve_connections

    end = time.monotonic() + seconds
    chunk = b"x" * 65536

    def serve(conn):
        try:
            conn.recv(65536)
            conn.sendall(b"\x02")
            while time.monotonic() < end:
                conn.sendall(chunk)
        except OSError:
            pass
        finally:
            conn.close()

    serve_connections(listen_port, seconds, serve)


def long_logon(port):
    """A logon whose user name and password are 60,000 characters each."""
    status, page = http(port, "POST", GATEWAY + "logon", form(UName="u" * 60000, PWORD="p" * 60000))
    shown = b"Find results" in page or b'name="ACCESS"' in page
    print(f"60,000-character logon: status {status}, logged-on page {'SHOWN' if shown else 'not shown'}")
    return 1 if shown else 0


def main(argv):
    name = argv[1]
    if name == "probe-during":
        split = argv.index("--")
        options = argv[4:split]
        browser_from = options[1] if options[:1] == ["--browser-from"] else None
        return probe_during(int(argv[2]), float(argv[3]), argv[split + 1:], browser_from)
    if name == "big-header":
        return big_header(int(argv[2]))
    if name == "hold":
        return hold_connections(int(argv[2]), int(argv[3]), float(argv[4]))
    if name == "server-flood":
        return server_flood(int(argv[2]), int(argv[3]), int(argv[4]), float(argv[5]))
    if name == "charts":
        return charts(int(argv[2]), int(argv[3]), float(argv[4]))
    if name == "bodies":
        return bodies(int(argv[2]), int(argv[3]), int(argv[4]))
    if name == "endless-peer":
        return endless_peer(int(argv[2]), float(argv[3]))
    if name == "long-logon":
        return long_logon(int(argv[2]))
    if name == "road":
        road(int(argv[2]))
        return 0
    return lockout_attack(name, argv[2:])


def lockout_attack(name, args):
    """The attacks of lockout_attacks.py and the results server in the middle."""
    import lockout_attacks as la
    import tamper_peer

    if name == "stalled-bodies":
        return la.stalled_bodies(int(args[0]), int(args[1]), float(args[2]), args[3],
                                 int(args[4]) if len(args) > 4 else 1)
    if name == "idle":
        return la.idle_connections(int(args[0]), int(args[1]), float(args[2]), int(args[3]))
    if name == "logon-flood":
        return la.logon_flood(int(args[0]), int(args[1]), float(args[2]),
                              int(args[3]) if len(args) > 3 else 1)
    if name == "clinician-flood":
        return la.clinician_flood(int(args[0]), int(args[1]), float(args[2]), int(args[3]))
    if name == "long-names":
        return la.long_names(int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    if name == "stalled-logons":
        return la.stalled_logons(int(args[0]), int(args[1]), float(args[2]))
    if name == "many-fields":
        return la.many_fields(int(args[0]), int(args[1]), float(args[2]), float(args[3]))
    if name == "big-list":
        return la.big_list(int(args[0]), int(args[1]), float(args[2]), args[3])
    if name == "worst-charts":
        return la.worst_charts(int(args[0]), int(args[1]), int(args[2]), float(args[3]))
    if name == "short-logon":
        return la.short_logon(int(args[0]))
    if name == "sigterm-drain":
        return la.sigterm_drain(int(args[0]), int(args[1]), args[2])
    if name == "trickled-bodies":
        return la.trickled_bodies(int(args[0]), int(args[1]), float(args[2]), int(args[3]))
    if name == "churn":
        return la.churning_keepalive(int(args[0]), int(args[1]), float(args[2]), int(args[3]))
    if name == "sigterm-keepalive":
        return la.sigterm_keepalive(int(args[0]), int(args[1]), int(args[2]))
    if name == "drain-bound":
        return la.drain_bound(int(args[0]), int(args[1]), int(args[2]))
    if name == "tamper-peer":
        return tamper_peer.serve(int(args[0]), int(args[1]), args[2], float(args[3]))
    print(f"unknown attack {name}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv) or 0)
