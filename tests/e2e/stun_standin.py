#!/usr/bin/env python3
"""A small STUN server (RFC 5389 Binding, RFC 5780 CHANGE-REQUEST) for the
internet run's "internet" namespace: miniupnpd asks it for the router's
public address and checks with CHANGE-REQUEST that answers from another
address and port reach it (no filtering NAT), which it needs before it
forwards ports from an outside address in a range it counts as reserved
(the documentation ranges the test must use).

It answers from the address and port the request asks for: it listens on
two addresses and two ports. The mapped address is the source it sees, as
any STUN server reports, or a fixed address given with --mapped (the
source port is kept): that is how the test shows a carrier-grade outside
address (100.64.0.0/10) without an interface, or any traffic, on such an
address. It stops by itself after --seconds.

Usage: stun_standin.py PRIMARY_IP ALTERNATE_IP [--port 3478] [--alt-port 3479]
                       [--mapped A.B.C.D] [--seconds 900]
"""
import argparse
import select
import socket
import struct
import time

MAGIC = 0x2112A442


def answer(request, source, mapped_ip):
    if len(request) < 20:
        return None, 0
    kind, length, cookie = struct.unpack("!HHI", request[:8])
    if kind != 0x0001 or 20 + length > len(request):
        return None, 0
    transaction = request[8:20]
    change = 0
    at = 20
    while at + 4 <= 20 + length:
        attr, size = struct.unpack("!HH", request[at:at + 4])
        if attr == 0x0003 and size == 4:
            change = struct.unpack("!I", request[at + 4:at + 8])[0] & 0x06
        at += 4 + ((size + 3) & ~3)
    ip = mapped_ip or source[0]
    port = source[1]
    packed_ip = struct.unpack("!I", socket.inet_aton(ip))[0]
    value = struct.pack("!BBHI", 0, 1, port ^ (MAGIC >> 16), packed_ip ^ MAGIC)
    attributes = struct.pack("!HH", 0x0020, len(value)) + value
    plain = struct.pack("!BBH", 0, 1, port) + socket.inet_aton(ip)
    attributes += struct.pack("!HH", 0x0001, len(plain)) + plain
    head = struct.pack("!HHI", 0x0101, len(attributes), MAGIC) + transaction
    return head + attributes, change


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("primary")
    parser.add_argument("alternate")
    parser.add_argument("--port", type=int, default=3478)
    parser.add_argument("--alt-port", type=int, default=3479)
    parser.add_argument("--mapped")
    parser.add_argument("--seconds", type=float, default=900)
    args = parser.parse_args()

    sockets = {}
    for ip in (args.primary, args.alternate):
        for port in (args.port, args.alt_port):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((ip, port))
            sockets[(ip, port)] = s
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select(list(sockets.values()), [], [], 0.5)
        for s in ready:
            request, source = s.recvfrom(2048)
            reply, change = answer(request, source, args.mapped)
            if reply is None:
                continue
            here_ip, here_port = s.getsockname()
            if change & 0x04:
                here_ip = args.alternate if here_ip == args.primary else args.primary
            if change & 0x02:
                here_port = args.alt_port if here_port == args.port else args.port
            sockets[(here_ip, here_port)].sendto(reply, source)


if __name__ == "__main__":
    main()
