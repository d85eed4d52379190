"""Requests to the system under test, each on a fresh loopback connection, and reading the
fields of its pages. Shared by attack_tools.py and lockout_attacks.py; every address is on the
loopback network.
"""

import re
import resource
import socket
import urllib.parse

HOST = "127.0.0.1"
GATEWAY = "/scripts/Corvane7.so/"


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def http(port, method, path, body=b"", timeout=10.0, headers=None, source=None,
         response_head=None):
    """One request on a fresh connection; (status, body bytes). Raises on a dead connection.
    SOURCE binds the client to another loopback address (127.0.0.2 ...), so that the web server
    sees another client. RESPONSE_HEAD, a list, receives the answer's header lines."""
    with socket.create_connection((HOST, port), timeout=timeout,
                                  source_address=(source, 0) if source else None) as s:
        head = [f"{method} {path} HTTP/1.1", f"Host: {HOST}:{port}", "Connection: close"]
        if body or method == "POST":
            head.append("Content-Type: application/x-www-form-urlencoded")
            head.append(f"Content-Length: {len(body)}")
        head += headers or []
        s.sendall(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    status_line, _, rest = data.partition(b"\r\n")
    parts = status_line.split()
    if len(parts) < 2:
        raise ConnectionError("no answer")
    head, _, body = rest.partition(b"\r\n\r\n")
    if response_head is not None:
        response_head += head.decode("latin-1").split("\r\n")
    return int(parts[1]), body


def form(**fields):
    return urllib.parse.urlencode(fields).encode()


def field(page, name):
    found = re.search(rb'name="' + name.encode() + rb'"[^>]*value="([^"]*)"', page)
    if not found:
        raise ValueError(f"no field {name}")
    import html

    return html.unescape(found.group(1).decode("latin-1"))
