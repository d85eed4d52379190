#!/usr/bin/env python3
"""Idle-handshake attack on isapi-host's https port, for the fault run.

Starts isapi-host over https on a free loopback port against a small site, then opens IDLE
(default 1,000) TCP connections from many loopback addresses (127.0.0.2 onwards, at most
PER_ADDRESS, default 100, from each) that begin a TLS handshake and never finish it: half send
nothing at all, half the first bytes of a ClientHello. Once the host holds them all, a user
fetches a page over https on a fresh connection every 0.25 s for SECONDS. Prints each probe's
time and the worst (and, apart, the time of one user who came while the connections were being
made), and exits non-zero when a probe fails or takes 1 s or more.

Loopback traffic only. Usage: tls_handshakes.py ISAPI_HOST [IDLE] [SECONDS]
"""
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time

PROBE_LIMIT_S = 1.0
PER_ADDRESS = int(os.environ.get("PER_ADDRESS", "100"))
# The first bytes of a TLS record carrying a ClientHello, cut short.
HELLO_START = bytes([0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03])


def start_host(binary, folder, header_timeout_ms):
    site = os.path.join(folder, "site")
    os.makedirs(site)
    with open(os.path.join(site, "index.htm"), "w") as page:
        page.write("<!DOCTYPE html><title>probe</title><p>probe</p>\n")
    cert, key = os.path.join(folder, "tls.crt"), os.path.join(folder, "tls.key")
    old = os.umask(0o077)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    os.umask(old)
    host = subprocess.Popen([binary, "--port", "0", "--site", site, "--tls-cert", cert,
                             "--tls-key", key, "--header-timeout", str(header_timeout_ms),
                             "--access-log", os.path.join(folder, "access.log")],
                            stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "host.err"), "w"),
                            text=True)
    line = host.stdout.readline()
    if "listening on" not in line:
        raise SystemExit("isapi-host did not start: " + line)
    return host, int(line.split("listening on ")[1].split(":")[1].split()[0])


# The user's browser: made once, outside the timed probes.
CLIENT = ssl.create_default_context()
CLIENT.check_hostname = False
CLIENT.verify_mode = ssl.CERT_NONE


def probe(port):
    context = CLIENT
    began = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with context.wrap_socket(raw) as tls:
                tls.sendall(b"GET /index.htm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                answer = b""
                while chunk := tls.recv(65536):
                    answer += chunk
        ok = answer.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    return ok, time.monotonic() - began


def main(argv):
    binary = argv[1]
    idle = int(argv[2]) if len(argv) > 2 else 1000
    seconds = float(argv[3]) if len(argv) > 3 else 5.0
    with open("/proc/loadavg") as load:
        print("load average before:", " ".join(load.read().split()[:3]))
    with tempfile.TemporaryDirectory(prefix="tls-handshakes-") as folder:
        # The header deadline (handshake included) is longer than the attack, so the idle
        # handshakes are all held while the user is probed.
        host, port = start_host(binary, folder, int((seconds + 10) * 1000))
        held = []
        try:
            for i in range(idle):
                source = f"127.0.{2 + i // PER_ADDRESS // 250}.{2 + (i // PER_ADDRESS) % 250}"
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.bind((source, 0))
                s.connect(("127.0.0.1", port))
                if i % 2:
                    s.sendall(HELLO_START)
                held.append(s)
            # A user who arrives while the host is still taking the attack's connections waits
            # behind them in the listening queue: printed, but not held to the target.
            _, setup = probe(port)
            began = time.monotonic()
            while len(os.listdir(f"/proc/{host.pid}/fd")) < idle and time.monotonic() - began < 30:
                time.sleep(0.01)
            print(f"holding {len(held)} idle handshakes from {(idle + PER_ADDRESS - 1) // PER_ADDRESS} "
                  f"addresses; a user during their set-up took {setup * 1000:.0f} ms; all taken by the "
                  f"host {(time.monotonic() - began) * 1000:.0f} ms later")
            probes = []
            until = time.monotonic() + seconds
            while time.monotonic() < until:
                probes.append(probe(port))
                time.sleep(0.25)
            closed = 0
            for s in held:
                s.setblocking(False)
                try:
                    closed += s.recv(1) == b""
                except BlockingIOError:
                    pass
                except OSError:
                    closed += 1
            worst = max(t for _, t in probes)
            failed = sum(1 for ok, _ in probes if not ok)
            print("probes (ms):", " ".join(f"{t * 1000:.0f}" for _, t in probes))
            print(f"tls-handshakes: {len(probes)} probes, worst {worst * 1000:.0f} ms, {failed} failed; "
                  f"{closed} of {len(held)} idle handshakes closed by the host")
        finally:
            for s in held:
                s.close()
            host.terminate()
            host.wait(timeout=30)
        with open("/proc/loadavg") as load:
            print("load average after:", " ".join(load.read().split()[:3]))
    ok = failed == 0 and worst < PROBE_LIMIT_S
    print(f"RESULT host idle handshakes | worst probe {worst * 1000:.0f} ms | - | - | < 1000 ms, none failed | "
          f"{'met' if ok else 'missed'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
