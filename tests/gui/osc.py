#!/usr/bin/env python3
"""Minimal OSC over UDP: osc.py PORT PATH [ARGS...] sends one message and prints every reply
that arrives within a short while, one per line: the address, then the arguments."""
import socket, struct, sys

def pad(b):
    return b + b"\0" * (4 - len(b) % 4)

def encode(path, args):
    tags, data = ",", b""
    for a in args:
        if isinstance(a, int):
            tags += "i"; data += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"; data += struct.pack(">f", a)
        else:
            tags += "s"; data += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + data

def read_string(b, i):
    end = b.index(b"\0", i)
    return b[i:end].decode(errors="replace"), (end // 4 + 1) * 4

def decode(b):
    path, i = read_string(b, 0)
    tags, i = read_string(b, i)
    out = [path]
    for t in tags[1:]:
        if t == "i":
            out.append(str(struct.unpack(">i", b[i:i + 4])[0])); i += 4
        elif t == "h":
            out.append(str(struct.unpack(">q", b[i:i + 8])[0])); i += 8
        elif t == "f":
            out.append(repr(struct.unpack(">f", b[i:i + 4])[0])); i += 4
        elif t == "d":
            out.append(repr(struct.unpack(">d", b[i:i + 8])[0])); i += 8
        elif t == "s":
            s, i = read_string(b, i); out.append(s)
        elif t in "TF":
            out.append(t)
    return out

def parse(a):
    for kind in (int, float):
        try:
            return kind(a)
        except ValueError:
            pass
    return a

port, path, args = int(sys.argv[1]), sys.argv[2], [parse(a) for a in sys.argv[3:]]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
s.settimeout(0.5)
s.sendto(encode(path, args), ("127.0.0.1", port))
try:
    while True:
        print(" ".join(decode(s.recv(65536))))
        s.settimeout(0.2)
except socket.timeout:
    pass
