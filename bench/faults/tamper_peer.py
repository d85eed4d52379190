"""A results server in the middle: it passes each request to the real results server and bends
the answer the way one attack needs. Every address is 127.0.0.1.

Modes:
  inflate:CODE:CELLS   a result list (RESPATLQ) of patient CODE is answered with its own records
                       repeated until the reply holds about CELLS cells
  short-logon          a logon reply loses its access data cell, so the identifier stands where
                       the access data belongs
  delay:SECONDS        result lists (RESPATLQ) are answered SECONDS late
  stall-logons:PREFIX  a logon (USERIDQ) of a user name starting with PREFIX is never answered:
                       the connection stays open and silent until the peer stops
"""

import socket
import threading
import time

HOST = "127.0.0.1"
STX, ETX, FS = b"\x02", b"\x03", b"\x1c"
RECORD_CELLS = 8  # cells of one result-list record
FIRST_RECORD = 4  # cell of a result list where its records begin


def read_frame(conn):
    """Bytes up to and including ETX, or what came before the peer closed."""
    data = b""
    while not data.endswith(ETX):
        chunk = conn.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def ask_server(server_port, request):
    with socket.create_connection((HOST, server_port), timeout=30) as s:
        s.sendall(request)
        return read_frame(s)


def cells_of(reply):
    return reply.strip(STX + ETX).split(FS)


def frame_of(cells):
    return STX + FS.join(cells) + ETX


def request_type(request):
    parts = request.strip(STX + ETX).split(FS)
    return parts[1] if len(parts) > 1 else b""


def inflate(reply, cells_wanted):
    cells = cells_of(reply)
    identifier = cells[-1]
    records = cells[FIRST_RECORD:-1]
    records = records[: len(records) // RECORD_CELLS * RECORD_CELLS]
    if not records:
        return reply
    body = []
    while len(body) < cells_wanted:
        body += records
    head = cells[:FIRST_RECORD]
    head[2] = str(3 + len(body)).encode()
    return frame_of(head + body + [identifier])


def bend(mode, request, reply):
    kind = request_type(request)
    if mode.startswith("inflate:"):
        _, code, cells_wanted = mode.split(":")
        if kind == b"RESPATLQ" and code.encode() in request:
            return inflate(reply, int(cells_wanted))
    elif mode == "short-logon":
        if kind == b"USERIDQ":
            cells = cells_of(reply)
            if len(cells) >= 13:
                return frame_of(cells[:11] + cells[12:])
    elif mode.startswith("delay:"):
        if kind == b"RESPATLQ":
            time.sleep(float(mode.split(":")[1]))
    return reply


def serve_connections(listen_port, seconds, answer):
    """Accepts connections on LISTEN_PORT for SECONDS and runs ANSWER(conn) for each on a thread
    of its own; ANSWER closes the connection."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((HOST, listen_port))
    listener.listen(256)
    listener.settimeout(0.5)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=answer, args=(conn,), daemon=True).start()
    listener.close()


def stalled(mode, request):
    """Whether MODE holds REQUEST without an answer."""
    if not mode.startswith("stall-logons:") or request_type(request) != b"USERIDQ":
        return False
    parts = request.strip(STX + ETX).split(FS)
    return len(parts) > 3 and parts[3].startswith(mode.split(":", 1)[1].encode())


def serve(listen_port, server_port, mode, seconds):
    end = time.monotonic() + seconds

    def answer(conn):
        try:
            request = read_frame(conn)
            if stalled(mode, request):
                conn.settimeout(0.5)
                while time.monotonic() < end:
                    try:
                        if not conn.recv(4096):
                            break
                    except socket.timeout:
                        continue
                return
            reply = bend(mode, request, ask_server(server_port, request))
            conn.sendall(reply)
        except OSError:
            pass
        finally:
            conn.close()

    serve_connections(listen_port, seconds, answer)
