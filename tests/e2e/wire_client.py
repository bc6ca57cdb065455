#!/usr/bin/env python3
"""A room client that speaks the wire by hand, for the room server's
end-to-end runs. By default it behaves like a client of the release before
the room server: it sends its Hello, Ping once a second, "Готов" in the
lobby and its keys in the race, and never announces what it shows; with
--features it announces the lead-in after its Welcome, as the game does.

With --password it answers a room's Challenge as the game does: the
Argon2id key of the password under the room's salt (libsodium's
crypto_pwhash, the interactive limits) and crypto_auth of the nonce under
it, through the system's libsodium.

It writes one line per event to its log (welcome N, room running=R map=M,
lead-in S, start ID LENGTH, place P, places SLOT:PLACE... of every
racer placed so far, challenge, reject REASON, tag X for each message,
end) and
exits 0 when the room closes its connection, 1 when its time runs out or
the connection cannot be made. Everything it talks to is given on the
command line; the runs give it loopback only."""

import argparse
import ctypes
import ctypes.util
import socket
import struct
import sys
import time

MAGIC = b"Q7MLAN3"


def frame(payload):
    return struct.pack("<I", len(payload)) + payload


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<I", len(data)) + data


class Reader:
    def __init__(self, payload):
        self.payload = payload
        self.at = 1

    def u32(self):
        value = struct.unpack_from("<I", self.payload, self.at)[0]
        self.at += 4
        return value

    def f32(self):
        value = struct.unpack_from("<f", self.payload, self.at)[0]
        self.at += 4
        return value

    def text(self):
        size = self.u32()
        value = self.payload[self.at:self.at + size]
        self.at += size
        return value.decode("utf-8", "replace")


def challenge_answer(password, salt, nonce):
    sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
    if sodium.sodium_init() < 0:
        raise RuntimeError("libsodium did not start")
    secret = password.encode("utf-8")
    key = ctypes.create_string_buffer(32)
    sodium.crypto_pwhash.argtypes = [ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p, ctypes.c_ulonglong,
                                     ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_size_t, ctypes.c_int]
    # opslimit 2, memlimit 64 MiB, crypto_pwhash_ALG_ARGON2ID13 (2): the room's limits.
    if sodium.crypto_pwhash(key, 32, secret, len(secret), salt, 2, 67108864, 2) != 0:
        raise RuntimeError("no memory for the key")
    tag = ctypes.create_string_buffer(32)
    sodium.crypto_auth.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p]
    sodium.crypto_auth(tag, nonce, len(nonce), key)
    return tag.raw


def read_room(payload):
    r = Reader(payload)
    running = r.u32() != 0
    mode, room_map, language = r.u32(), r.u32(), r.u32()
    racers = []
    for _ in range(9):
        occupied, connected, ready = r.u32() != 0, r.u32() != 0, r.u32() != 0
        racers.append((occupied, connected, ready, r.text()))
    return running, room_map, racers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=7778)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--name", default="Провод")
    parser.add_argument("--observer", action="store_true")
    parser.add_argument("--features", action="store_true", help="announce the lead-in like the game")
    parser.add_argument("--races", type=int, default=1, help="races to type; then only ping")
    parser.add_argument("--key-delay", type=float, default=0.0, help="seconds between keys")
    parser.add_argument("--seconds", type=float, default=120.0, help="give up after this long")
    parser.add_argument("--password", default=None, help="answer a room's Challenge with this password")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    log = open(args.log, "w", encoding="utf-8", buffering=1)
    deadline = time.monotonic() + args.seconds
    sock = None
    while sock is None and time.monotonic() < deadline:
        try:
            sock = socket.create_connection((args.host, args.port), timeout=2)
        except OSError:
            time.sleep(0.2)
    if sock is None:
        log.write("no connection\n")
        return 1
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.settimeout(0.05)
    sock.sendall(frame(b"H" + text(MAGIC.decode()) + text(args.name) + struct.pack("<I", 1 if args.observer else 0)))

    buffer = b""
    number = -1
    race_id = 0
    race_text = []
    typed = 0
    running = False
    clock_open = False
    ready_sent = False
    races_typed = 0
    place_logged = 0
    places_logged = ""
    next_key = 0.0
    last_ping = time.monotonic()
    while time.monotonic() < deadline:
        now = time.monotonic()
        if number >= 0 and now - last_ping >= 1.0:
            sock.sendall(frame(b"P"))
            last_ping = now
        if running and race_text and 0 <= typed < len(race_text) and clock_open and now >= next_key:
            sock.sendall(frame(b"K" + struct.pack("<II", race_id, race_text[typed])))
            typed += 1
            next_key = now + args.key_delay
            if typed == len(race_text):
                races_typed += 1
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            chunk = b""
        if not chunk:
            log.write("end\n")
            return 0
        buffer += chunk
        while len(buffer) >= 4:
            size = struct.unpack_from("<I", buffer)[0]
            if len(buffer) < 4 + size:
                break
            payload, buffer = buffer[4:4 + size], buffer[4 + size:]
            tag = chr(payload[0]) if payload else "?"
            log.write("tag %s\n" % tag)
            if tag == "W":
                number = Reader(payload).u32()
                log.write("welcome %d\n" % number)
                if args.features:
                    sock.sendall(frame(b"R" + struct.pack("<II", 2, 1)))
            elif tag == "L":
                running, room_map, racers = read_room(payload)
                log.write("room running=%d map=%d\n" % (running, room_map))
                if not running:
                    clock_open = False
                    if not args.observer and races_typed < args.races and not ready_sent:
                        sock.sendall(frame(b"R" + struct.pack("<I", 1)))
                        ready_sent = True
            elif tag == "C":
                log.write("lead-in %d\n" % Reader(payload).u32())
            elif tag == "Q" and len(payload) == 49:
                log.write("challenge\n")
                if args.password is not None:
                    sock.sendall(frame(b"A" + challenge_answer(args.password, payload[1:17], payload[17:49])))
            elif tag == "E":
                log.write("reject %s\n" % Reader(payload).text())
            elif tag == "S":
                r = Reader(payload)
                race_id = r.u32()
                count = r.u32()
                race_text = [r.u32() for _ in range(count)]
                typed = 0 if not args.observer and races_typed < args.races else -1
                running = True
                clock_open = False
                ready_sent = False
                place_logged = 0
                places_logged = ""
                log.write("start %d %d\n" % (race_id, count))
            elif tag == "T":
                r = Reader(payload)
                state_race = r.u32()
                clock = r.f32()
                if state_race == race_id and clock >= 0:
                    clock_open = True
                if 1 <= number <= 8:
                    r.at = 9 + number * 20 + 12
                    place = r.u32()
                    if place and place != place_logged:
                        log.write("place %d\n" % place)
                        place_logged = place
                if state_race == race_id and len(payload) >= 9 + 9 * 20:
                    places = []
                    for slot in range(9):
                        r.at = 9 + slot * 20 + 12
                        slot_place = r.u32()
                        if slot_place:
                            places.append("%d:%d" % (slot, slot_place))
                    shown_places = " ".join(places)
                    if shown_places and shown_places != places_logged:
                        log.write("places %s\n" % shown_places)
                        places_logged = shown_places
    log.write("timed out\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
