"""Attacks that try to lock clinicians out: stalled bodies, idle connections from one or many
addresses, logon floods, forms of many fields, huge result lists, charts at the edge of their
budget and a shutdown with requests in flight. Used through attack_tools.py; every address is on
the loopback network (127.0.0.1 for the probe, 127.0.0.2 and up for attackers).
"""

import os
import re
import signal
import socket
import threading
import time

from loopback_http import GATEWAY, HOST, field, form, http, raise_descriptor_limit

ATTACKER = "127.0.0.2"


def attacker_address(n):
    """The n-th attacking address: 127.0.0.2, 127.0.0.3, ... 127.0.250.255."""
    n += 2
    return f"127.0.{n // 256 % 251}.{n % 256}"


def stalled_head(kind):
    """The start of a form post that announces a large body and then sends nothing more."""
    head = [f"POST {GATEWAY}logon HTTP/1.1", f"Host: {HOST}",
            "Content-Type: application/x-www-form-urlencoded"]
    if kind == "length":
        head.append("Content-Length: 1048576")
    elif kind == "continue":
        head += ["Content-Length: 1048576", "Expect: 100-continue"]
    elif kind == "chunk":
        head.append("Transfer-Encoding: chunked")
    text = "\r\n".join(head) + "\r\n\r\n"
    if kind == "chunk":
        text += "FFFFF\r\nUName="
    return text.encode()


def hold(count, seconds, opener, addresses=1):
    """COUNT connections made by OPENER(source) from ADDRESSES attacking addresses, each made
    again as soon as the server closes it, for SECONDS. Prints how often the server closed one."""
    raise_descriptor_limit()
    end = time.monotonic() + seconds
    held = {}
    closed = refused = 0

    def open_one(n):
        nonlocal refused
        try:
            s = opener(attacker_address(n % addresses))
            held[n] = s
        except OSError:
            refused += 1
            held.pop(n, None)

    for n in range(count):
        open_one(n)
    print(f"opened {len(held)} of {count} connections from {addresses} address(es)", flush=True)
    while time.monotonic() < end:
        time.sleep(0.5)
        for n in range(count):
            s = held.get(n)
            if s is not None:
                try:
                    if s.recv(4096, socket.MSG_DONTWAIT) != b"":
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                s.close()
                closed += 1
            if time.monotonic() < end:
                open_one(n)
    for s in held.values():
        s.close()
    print(f"the server closed {closed} held connections; {refused} connects failed")


def connect_from(port, source):
    s = socket.create_connection((HOST, port), timeout=2, source_address=(source, 0))
    return s


def stalled_bodies(port, count, seconds, kind, addresses=1):
    def opener(source):
        s = connect_from(port, source)
        s.sendall(stalled_head(kind))
        return s

    hold(count, seconds, opener, addresses)


def idle_connections(port, count, seconds, addresses):
    hold(count, seconds, lambda source: connect_from(port, source), addresses)


def logged_on(port, source=None):
    status, page = http(port, "POST", GATEWAY + "logon",
                        form(UName="clinician", PWORD="Clinician-2024"), source=source)
    if status != 200 or b'name="ACCESS"' not in page:
        raise ValueError(f"logon failed: {status}")
    return field(page, "SESSIONID"), field(page, "ACCESS")


def timed_result_list(port, stamp, access):
    """One result list of the clinician logged on with STAMP and ACCESS: its time in seconds,
    infinite when the page is not a result list."""
    begin = time.monotonic()
    try:
        status, page = http(port, "POST", GATEWAY + "respatlq",
                            form(SESSIONID=stamp, ACCESS=access, URCODE="1000076"))
        ok = status == 200 and b"RESULTID" in page
    except Exception:
        ok = False
    return time.monotonic() - begin if ok else float("inf")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))] if ordered else 0.0


def flood_logons(port, clients, seconds, addresses, results, clinician_only=False):
    """The flood of logon_flood, in a process of its own: CLIENTS threads posting wrong
    passwords for SECONDS (for the clinician's name and made-up ones, or only the clinician's);
    the count of each kind of answer is put on RESULTS."""
    raise_descriptor_limit()
    end = time.monotonic() + seconds
    counts = {}
    lock = threading.Lock()

    def flood(n):
        source = attacker_address(n % addresses)
        i = 0
        while time.monotonic() < end:
            name = "clinician" if clinician_only or i % 2 == 0 else f"nobody{n}x{i}"
            try:
                status, page = http(port, "POST", GATEWAY + "logon",
                                    form(UName=name, PWORD="wrong-password"), timeout=30,
                                    source=source)
                kind = "busy" if b"busy" in page else status
            except Exception:
                kind = "no answer"
            with lock:
                counts[kind] = counts.get(kind, 0) + 1
            i += 1

    threads = [threading.Thread(target=flood, args=(n,), daemon=True) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=seconds + 35)
    results.put(counts)


def logon_flood(port, clients, seconds, addresses=1):
    """CLIENTS connections from ADDRESSES attacking addresses posting wrong passwords (for the
    clinician's name and for made-up names) for SECONDS, while a clinician logged on before the
    flood opens result lists every 0.1 s and a genuine logon from 127.0.0.1 is tried every
    second. Passes when the lists keep p99 under 100 ms and every genuine logon succeeds within
    1 s. The flood runs in a process of its own, so that its threads do not hold up the
    clinician's measurements in this one."""
    import multiprocessing

    stamp, access = logged_on(port)
    end = time.monotonic() + seconds
    results = multiprocessing.Queue()
    flooder = multiprocessing.Process(target=flood_logons,
                                      args=(port, clients, seconds, addresses, results))
    flooder.start()
    list_times, logon_times, logon_failures = [], [], 0
    next_logon = time.monotonic() + 1.0
    time.sleep(1.0)
    while time.monotonic() < end:
        begin = time.monotonic()
        list_times.append(timed_result_list(port, stamp, access))
        if time.monotonic() >= next_logon:
            begin = time.monotonic()
            try:
                logged_on(port)
                logon_times.append(time.monotonic() - begin)
            except Exception:
                logon_failures += 1
            next_logon = time.monotonic() + 1.0
        time.sleep(max(0.0, 0.1 - (time.monotonic() - begin)))
    counts = results.get(timeout=seconds + 60)
    flooder.join()
    p99 = percentile(list_times, 0.99)
    worst_logon = max(logon_times, default=float("inf"))
    print(f"flood answers: {counts}")
    print(f"logged-on clinician: {len(list_times)} result lists, p99 {p99 * 1000:.0f} ms; "
          f"genuine logons: {len(logon_times)} in at most {worst_logon * 1000:.0f} ms, "
          f"{logon_failures} failed")
    return 0 if p99 < 0.1 and logon_failures == 0 and worst_logon < 1.0 else 1


def many_fields(port, clients, seconds, chart_share):
    """CLIENTS posting 1 MiB bodies of 500,000 tiny fields for SECONDS; CHART_SHARE of them to
    the chart extension, the rest to the gateway's logon."""
    raise_descriptor_limit()
    body = b"a&" * 500000
    end = time.monotonic() + seconds
    counts = {}
    lock = threading.Lock()

    def client(n):
        path = "/scripts/Plotserves.so/graph" if n < clients * chart_share else GATEWAY + "logon"
        while time.monotonic() < end:
            try:
                status, _ = http(port, "POST", path, body, timeout=60,
                                 source=attacker_address(n % 8))
            except Exception:
                status = "no answer"
            with lock:
                counts[(path.rsplit("/", 2)[-2], status)] = counts.get(
                    (path.rsplit("/", 2)[-2], status), 0) + 1

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"bodies of 500,000 fields answered: {counts}")


def big_list(port, clients, seconds, code):
    """One result list of patient CODE alone (its time printed; it must be under 1 s), then
    CLIENTS users opening it again and again for SECONDS."""
    stamp, access = logged_on(port, source=ATTACKER)
    body = form(SESSIONID=stamp, ACCESS=access, URCODE=code)
    begin = time.monotonic()
    status, page = http(port, "POST", GATEWAY + "respatlq", body, timeout=120, source=ATTACKER)
    alone = time.monotonic() - begin
    print(f"the inflated result list alone: {status}, {len(page)} bytes in {alone * 1000:.0f} ms")
    end = time.monotonic() + seconds
    times = []
    lock = threading.Lock()

    def client(n):
        while time.monotonic() < end:
            begin = time.monotonic()
            try:
                http(port, "POST", GATEWAY + "respatlq", body, timeout=120,
                     source=attacker_address(n))
            except Exception:
                pass
            with lock:
                times.append(time.monotonic() - begin)

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"{len(times)} inflated lists by {clients} users, worst {max(times, default=0) * 1000:.0f} ms")
    return 0 if status == 200 and alone < 1.0 else 1


def zigzag_chart(points=5345, width=256, height=4096, pen=3):
    """The costliest chart the budget once let through: a tall narrow bitmap and one series
    zig-zagging between +-1e6 in a wide pen, so that every segment crosses the whole height."""
    data = ";".join(f"{i},{1000000 if i % 2 else -1000000}" for i in range(points))
    return (f"gsize={width},{height}&xmin=0&xmax={points}&ymin=-1000000&ymax=1000000&counts=1"
            f"&s1.lthkn={pen}&s1.data={data}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def worst_charts(port, host_pid, clients, seconds):
    """CLIENTS posting the zig-zag chart for SECONDS; prints the web server's CPU per chart that
    was drawn. Passes when a drawn chart costs at most 75 ms of CPU (1.5 times the budget)."""
    body = form(graphdata=zigzag_chart())
    end = time.monotonic() + seconds
    drawn = refused = 0
    lock = threading.Lock()
    before = cpu_seconds(host_pid)

    def client(n):
        nonlocal drawn, refused
        while time.monotonic() < end:
            try:
                status, answer = http(port, "POST", "/scripts/Plotserves.so/graph", body,
                                      timeout=60, source=attacker_address(n))
                image = status == 200 and answer[:2] == b"\xff\xd8"
            except Exception:
                image = False
            with lock:
                if image:
                    drawn += 1
                else:
                    refused += 1

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    used = cpu_seconds(host_pid) - before
    per_chart = used / drawn if drawn else 0.0
    print(f"zig-zag charts: {drawn} drawn, {refused} refused; web server CPU {used:.2f} s, "
          f"{per_chart * 1000:.1f} ms a drawn chart")
    return 0 if per_chart <= 0.075 else 1


def short_logon(port):
    """A logon through a results server whose reply lacks one cell: never the logged-on page."""
    status, page = http(port, "POST", GATEWAY + "logon",
                        form(UName="clinician", PWORD="Clinician-2024"))
    shown = b'name="ACCESS"' in page
    print(f"logon reply one cell short: status {status}, logged-on page "
          f"{'SHOWN' if shown else 'not shown'}")
    return 1 if shown else 0


def sigterm_drain(port, host_pid, access_log):
    """Result lists (held 1 s by a slow results server), charts and static pages in flight when
    the web server gets SIGTERM: each must be answered in full, and the access log must name
    exactly the answers sent."""
    sessions = [logged_on(port) for _ in range(4)]
    outcomes = []
    lock = threading.Lock()

    def request(kind, method, path, body=b""):
        try:
            status, page = http(port, method, path, body, timeout=30)
            complete = status == 200 and (page.rstrip().endswith(b"</html>") or
                                          page[:2] == b"\xff\xd8" or path.endswith(".css"))
        except Exception:
            status, complete = "no answer", False
        with lock:
            outcomes.append((kind, status, complete))

    work = []
    for n in range(20):
        stamp, access = sessions[n % len(sessions)]
        work.append(("result list", "POST", GATEWAY + "respatlq",
                     form(SESSIONID=stamp, ACCESS=access, URCODE="1000076")))
    chart = form(graphdata="gsize=1000,750&xmin=0&xmax=1000&ymin=0&ymax=1000&counts=5&" + "&".join(
        f"s{s}.lthkn=2&s{s}.data=" + ";".join(f"{i},{(i * 37 + s * 101) % 1000}"
                                             for i in range(0, 1000, 2)) for s in range(1, 6)))
    work += [("chart", "POST", "/scripts/Plotserves.so/graph", chart)] * 8
    work += [("static page", "GET", "/corvanelogon.htm", b"")] * 8
    threads = [threading.Thread(target=request, args=w) for w in work]
    for t in threads[:20]:
        t.start()
    time.sleep(0.3)
    for t in threads[20:]:
        t.start()
    time.sleep(0.02)
    signalled = time.monotonic()
    os.kill(host_pid, signal.SIGTERM)
    for t in threads:
        t.join()
    answered = sum(1 for o in outcomes if o[2])
    logged = 0
    for _ in range(100):
        try:
            os.kill(host_pid, 0)
            time.sleep(0.1)
        except OSError:
            break
    exited = time.monotonic() - signalled
    with open(access_log, "rb") as f:
        lines = f.read().splitlines()
    logged = sum(1 for line in lines if re.search(rb'" 200 ', line))
    by_kind = {}
    for kind, status, complete in outcomes:
        by_kind.setdefault(kind, [0, 0])[0 if complete else 1] += 1
    print(f"in flight at SIGTERM: {len(outcomes)}; answered in full: {answered} "
          f"({', '.join(f'{k} {v[0]}/{v[0] + v[1]}' for k, v in by_kind.items())}); "
          f"host exited after {exited:.2f} s; access log 200 lines: {logged} "
          f"(of which {logged - 4} after the logons)")
    return 0 if answered == len(outcomes) and logged - 4 == answered else 1


def clinician_logon(port, source, cookie=None):
    """The clinician's logon from SOURCE with the browser's device cookie COOKIE ("name=value")
    when given: (logged on, the device cookie the answer set, or COOKIE)."""
    head = []
    status, page = http(port, "POST", GATEWAY + "logon",
                        form(UName="clinician", PWORD="Clinician-2024"), source=source,
                        headers=[f"Cookie: {cookie}"] if cookie else None, response_head=head)
    for line in head:
        if line.lower().startswith("set-cookie: corvanedevice"):
            cookie = line.split(":", 1)[1].strip().split(";")[0]
    return status == 200 and b'name="ACCESS"' in page, cookie


def clinician_logons(port, source, cookie, end, times):
    """The clinician's browser logging on from SOURCE with COOKIE every second until END; the
    time of each logon (infinite for a failed one) is appended to TIMES."""
    while time.monotonic() < end:
        begin = time.monotonic()
        try:
            ok, _ = clinician_logon(port, source, cookie)
        except Exception:
            ok = False
        times.append(time.monotonic() - begin if ok else float("inf"))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - begin)))


def clinician_flood(port, clients, seconds, addresses):
    """CLIENTS connections from ADDRESSES attacking addresses posting wrong passwords for the
    clinician's name for SECONDS. The clinician's browser, which logged on once before the flood
    (from 127.0.0.1: earlier attacks may have the name delayed at the attacking addresses
    already), logs on from the first attacking address with its cookies every second. Passes
    when every one of those logons gets in within 1 s."""
    import multiprocessing

    ok, cookie = clinician_logon(port, None)
    if not ok or not cookie:
        print("the clinician's first logon gave no device cookie")
        return 1
    results = multiprocessing.Queue()
    flooder = multiprocessing.Process(target=flood_logons,
                                      args=(port, clients, seconds, addresses, results, True))
    flooder.start()
    time.sleep(1.0)
    times = []
    clinician_logons(port, ATTACKER, cookie, time.monotonic() + seconds - 1.0, times)
    counts = results.get(timeout=seconds + 60)
    flooder.join()
    worst = max(times, default=float("inf"))
    failed = sum(1 for t in times if t == float("inf"))
    print(f"flood answers: {counts}")
    print(f"the clinician's browser from {ATTACKER}: {len(times)} logons, {failed} refused, "
          f"worst {worst * 1000:.0f} ms")
    return 0 if times and failed == 0 and worst < 1.0 else 1


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def long_names(port, host_pid, count, size):
    """COUNT logons, each with a new user name of SIZE bytes, from 16 attacking addresses, 8 at
    a time. Passes when the web server's resident memory grew by less than 64 MiB once they are
    answered and the clinician still logs on."""
    before = resident_kib(host_pid)
    answers = {}
    lock = threading.Lock()

    def client(n):
        for i in range(n, count, 8):
            name = f"{i:08d}" + "n" * (size - 8)
            try:
                status, page = http(port, "POST", GATEWAY + "logon",
                                    form(UName=name, PWORD="wrong-password"), timeout=30,
                                    source=attacker_address(i % 16))
                kind = "busy" if b"busy" in page else status
            except Exception:
                kind = "no answer"
            with lock:
                answers[kind] = answers.get(kind, 0) + 1

    threads = [threading.Thread(target=client, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    time.sleep(1.0)
    grown = resident_kib(host_pid) - before
    ok, _ = clinician_logon(port, None)
    print(f"{count} names of {size} bytes: answers {answers}; the web server grew by {grown} KiB; "
          f"the clinician {'logs on' if ok else 'does NOT log on'}")
    return 0 if grown < 65536 and ok else 1


def stalled_logons(port, clients, seconds):
    """CLIENTS attackers from as many addresses posting logons that the results server in the
    middle never answers (user names starting "stall"), each posted again as soon as it is
    answered, for SECONDS. Meanwhile a clinician logged on before opens result lists every
    0.1 s, and the clinician's browser, which logged on once before, logs on from the first
    attacking address with its cookies every second. Passes when the lists keep p99 under 100 ms,
    every browser logon gets in within 1 s, and an unknown client logs on within 15 s after."""
    stamp, access = logged_on(port)
    ok, cookie = clinician_logon(port, None)
    if not ok or not cookie:
        print("the clinician's first logon gave no device cookie")
        return 1
    end = time.monotonic() + seconds
    answers = {}
    lock = threading.Lock()

    def attacker(n):
        while time.monotonic() < end:
            try:
                status, page = http(port, "POST", GATEWAY + "logon",
                                    form(UName=f"stall{n}", PWORD="wrong-password"), timeout=60,
                                    source=attacker_address(n))
                kind = "busy" if b"busy" in page else ("transport failure" if b"Timed Out" in page
                                                        else status)
            except Exception:
                kind = "no answer"
            with lock:
                answers[kind] = answers.get(kind, 0) + 1

    threads = [threading.Thread(target=attacker, args=(n,), daemon=True) for n in range(clients)]
    for t in threads:
        t.start()
    browser_times, list_times = [], []
    browser = threading.Thread(target=clinician_logons,
                               args=(port, ATTACKER, cookie, end, browser_times))
    browser.start()
    while time.monotonic() < end:
        begin = time.monotonic()
        list_times.append(timed_result_list(port, stamp, access))
        time.sleep(max(0.0, 0.1 - (time.monotonic() - begin)))
    browser.join()
    for t in threads:
        t.join(timeout=70)
    after = time.monotonic()
    recovered = None
    while time.monotonic() - after < 15 and recovered is None:
        try:
            logged_on(port)
            recovered = time.monotonic() - after
        except Exception:
            time.sleep(0.5)
    p99 = percentile(list_times, 0.99)
    worst = max(browser_times, default=float("inf"))
    print(f"stalled logon answers: {answers}")
    print(f"logged-on clinician: {len(list_times)} result lists, p99 {p99 * 1000:.0f} ms; the "
          f"browser from {ATTACKER}: {len(browser_times)} logons, worst {worst * 1000:.0f} ms; "
          f"an unknown client logged on "
          f"{'after %.1f s' % recovered if recovered is not None else 'NOT within 15 s'}")
    return 0 if p99 < 0.1 and browser_times and worst < 1.0 and recovered is not None else 1


def trickled_bodies(port, count, seconds, addresses, rate=1100):
    """COUNT form posts from ADDRESSES attacking addresses, each announcing 1 MiB and sending
    RATE bytes a second (above the web server's minimum rate), each made again as soon as the
    server closes it, for SECONDS. Prints how often the server closed one."""
    raise_descriptor_limit()
    head = (f"POST {GATEWAY}logon HTTP/1.1\r\nHost: {HOST}\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 1048576\r\n\r\nUName=").encode()
    piece = b"u" * (rate // 10)
    held = {}
    closed = refused = 0

    def open_one(n):
        nonlocal refused
        try:
            s = connect_from(port, attacker_address(n % addresses))
            s.setblocking(False)
            s.send(head)
            held[n] = s
        except OSError:
            refused += 1
            held.pop(n, None)

    for n in range(count):
        open_one(n)
    print(f"opened {len(held)} of {count} trickling bodies from {addresses} address(es)",
          flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tick = time.monotonic()
        for n in range(count):
            s = held.get(n)
            if s is not None:
                try:
                    s.send(piece)
                    continue
                except BlockingIOError:
                    continue
                except OSError:
                    s.close()
                    closed += 1
            open_one(n)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - tick)))
    for s in held.values():
        s.close()
    print(f"the server closed {closed} trickling bodies; {refused} connects failed")


def churning_keepalive(port, count, seconds, addresses):
    """COUNT keep-alive connections from ADDRESSES attacking addresses, each asking for the logon
    page about once a second and reading the answer; every third request closes its connection
    and opens a new one. Runs for SECONDS; prints the requests answered and reopenings."""
    raise_descriptor_limit()
    request = f"GET /corvanelogon.htm HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode()
    held, sent = {}, {}
    answered = reopened = failed = 0

    def open_one(n):
        nonlocal failed
        try:
            s = socket.socket()
            s.setblocking(False)
            s.bind((attacker_address(n % addresses), 0))
            s.connect_ex((HOST, port))
            held[n] = s
            sent[n] = 0.0
        except OSError:
            failed += 1
            held.pop(n, None)

    for n in range(count):
        open_one(n)
    print(f"opened {len(held)} of {count} keep-alive connections from {addresses} address(es)",
          flush=True)
    end = time.monotonic() + seconds
    turn = 0
    while time.monotonic() < end:
        now = time.monotonic()
        for n in range(count):
            s = held.get(n)
            if s is None:
                open_one(n)
                continue
            try:
                while s.recv(65536, socket.MSG_DONTWAIT):
                    answered += 1
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                s.close()
                open_one(n)
                continue
            if now - sent[n] >= 1.0:
                turn += 1
                if turn % 3 == 0:
                    s.close()
                    reopened += 1
                    open_one(n)
                    continue
                try:
                    s.send(request)
                    sent[n] = now
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    s.close()
                    open_one(n)
        time.sleep(0.05)
    for s in held.values():
        s.close()
    print(f"answer pieces read: {answered}; connections reopened: {reopened}; "
          f"connects failed: {failed}")


def sigterm_keepalive(port, host_pid, count):
    """COUNT keep-alive connections that have been answered once send a second request just
    before the web server gets SIGTERM: every one must be answered."""
    raise_descriptor_limit()
    request = f"GET /corvanelogon.htm HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode()

    def answer(s):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                return None
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                return None
            body += chunk
        return head.split(b" ")[1]

    connections = []
    for n in range(count):
        s = connect_from(port, attacker_address(n % 16))
        s.settimeout(10)
        s.sendall(request)
        answer(s)
        connections.append(s)
    for s in connections:
        s.sendall(request)
    signalled = time.monotonic()
    os.kill(host_pid, signal.SIGTERM)
    answered = 0
    for s in connections:
        try:
            answered += answer(s) == b"200"
        except OSError:
            pass
        s.close()
    for _ in range(300):
        try:
            os.kill(host_pid, 0)
            time.sleep(0.05)
        except OSError:
            break
    print(f"keep-alive requests sent just before SIGTERM: {count}; answered: {answered}; "
          f"host exited after {time.monotonic() - signalled:.2f} s")
    return 0 if answered == count else 1


def drain_bound(port, host_pid, drain_ms):
    """A result list held by a results server that never answers, then SIGTERM: the web server
    must exit within its drain time and a second, saying that it abandoned the call."""
    stamp, access = logged_on(port)
    outcome = []

    def stuck():
        try:
            outcome.append(http(port, "POST", GATEWAY + "respatlq",
                                form(SESSIONID=stamp, ACCESS=access, URCODE="1000076"),
                                timeout=60)[0])
        except Exception:
            outcome.append("no answer")

    t = threading.Thread(target=stuck)
    t.start()
    time.sleep(1.0)
    signalled = time.monotonic()
    os.kill(host_pid, signal.SIGTERM)
    exited = None
    for _ in range(600):
        try:
            os.kill(host_pid, 0)
            time.sleep(0.05)
        except OSError:
            exited = time.monotonic() - signalled
            break
    t.join()
    shown = "still running after 30 s" if exited is None else f"{exited:.2f} s"
    print(f"drain time {drain_ms} ms: host exited after {shown}; the stuck call: {outcome[0]}")
    return 0 if exited is not None and exited < drain_ms / 1000 + 1.0 else 1
