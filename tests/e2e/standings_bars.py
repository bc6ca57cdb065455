#!/usr/bin/env python3
"""The race screen's standings bars, read off game windows or screenshots.

A racer's screen lists every racer in a row of its own, the player's own
first, with a bar filled in the car's colour as far as that car has got
and grey (60, 64, 78) beyond. Where the bars are comes from the game's layout
(screen_check --layout: race.standings.bar.K.box), given as --bars
"X Y LENGTH HEIGHT PITCH": row 0's bar from (X, Y), LENGTH px long and HEIGHT
high, each next row PITCH px lower (at 1280 x 720 "560 32 240 12 32"). A row reads
as the filled length in pixels, or "-" when the line is not such a bar
(another screen covers it, or "финиш" is written over it): one uniform
colour from the start, then grey to the end, with edges all round: the
pixels just left and right of the line, and 2 px above and below its two
ends (the panel), differ from the bar's colours there.

  --bars GEOMETRY png FILE...      the rows 0..3 of each screenshot
  --bars GEOMETRY watch LOG CONTROL [--rows N]
                                   until CONTROL says "stop" (or --seconds
        [--seconds S]              pass): every 0.25 s, the remote rows
                                   1..N-1 of each window CONTROL lists
                                   ("LABEL WINDOW_ID" a line), a line
                                   "LABEL row LENGTH..." each in LOG
  check LOG [--min-samples N]      no bar ever got shorter (by more than
        [--min-growth PX]          1 px) from one reading of a window to
                                   its next; with the options, also that
                                   each window was read N times and each
                                   of its bars grew by PX at least
"""
import argparse
import ctypes
import os
import subprocess
import sys
import time

BAR_X, BAR_Y, BAR_LENGTH, BAR_HEIGHT, ROW_PITCH = 560, 32, 240, 12, 32  # set from --bars
GREY = (60, 64, 78)


def row_y(row):
    """The bar's middle line."""
    return BAR_Y + BAR_HEIGHT // 2 + ROW_PITCH * row


def edge_ys(row):
    """2 px above the bar's top and below its bottom."""
    top = BAR_Y + ROW_PITCH * row
    return top - 2, top + BAR_HEIGHT + 1


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def bar_length(line, above, below):
    """Filled length of one bar from its middle line and the lines 2 px
    above and below it, each (r, g, b) lists from 1 px left of the bar to
    1 px right of it; None when they are not a bar."""
    if not len(line) == len(above) == len(below) == BAR_LENGTH + 2:
        return None
    pixels = line[1:-1]
    filled = next((i for i, p in enumerate(pixels) if near(p, GREY, 10)), BAR_LENGTH)
    if filled < 12:  # the game draws at least 12 px of every bar
        return None
    colour = pixels[0]
    if not all(near(p, colour, 30) for p in pixels[:filled]):
        return None
    if not all(near(p, GREY, 10) for p in pixels[filled:]):
        return None
    ends = ((line[0], colour), (line[-1], pixels[-1]), (above[1], colour), (above[-2], pixels[-1]),
            (below[1], colour), (below[-2], pixels[-1]))
    if any(near(outside, inside, 12) for outside, inside in ends):
        return None  # no edge: the colour goes on beyond the bar
    return filled


def shown(length):
    return "-" if length is None else str(length)


# ---------------------------------------------------------------------------
# Screenshots
# ---------------------------------------------------------------------------

def png_rows(path, rows=4):
    def line(y):
        raw = subprocess.run(
            ["convert", path, "-crop", "%dx1+%d+%d" % (BAR_LENGTH + 2, BAR_X - 1, y), "+repage", "-depth", "8",
             "rgb:-"], capture_output=True, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    return [bar_length(line(row_y(row)), *(line(y) for y in edge_ys(row))) for row in range(rows)]


# ---------------------------------------------------------------------------
# Windows
# ---------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        # A window that is gone gives an X error; the line then reads "-".
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore = handler(lambda display, event: 0)
        x11.XSetErrorHandler(self.ignore)
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("standings_bars: no display")

    def line(self, window, y):
        width = BAR_LENGTH + 2
        image = self.x11.XGetImage(self.display, window, BAR_X - 1, y, width, 1, 0xFFFFFFFF, 2)
        if not image:
            return []
        i = image.contents
        pixels = []
        if i.bits_per_pixel == 32 and i.byte_order == 0:
            raw = ctypes.string_at(i.data, 4 * width)
            pixels = [(raw[k + 2], raw[k + 1], raw[k]) for k in range(0, len(raw), 4)]
        self.x11.XDestroyImage(image)
        return pixels


def watch(log_path, control_path, rows, seconds):
    screen = Screen()
    deadline = time.monotonic() + seconds
    with open(log_path, "a") as log:
        while time.monotonic() < deadline:
            try:
                with open(control_path) as control:
                    lines = control.read().split("\n")
            except OSError:
                lines = []
            if "stop" in lines:
                break
            for entry in lines:
                parts = entry.split()
                if len(parts) != 2:
                    continue
                label, window = parts[0], int(parts[1])
                lengths = [bar_length(screen.line(window, row_y(row)), *(screen.line(window, y) for y in edge_ys(row)))
                           for row in range(1, rows)]
                log.write(label + " " + " ".join(shown(n) for n in lengths) + "\n")
            log.flush()
            time.sleep(0.25)


# ---------------------------------------------------------------------------
# The verdict
# ---------------------------------------------------------------------------

def check(log_path, min_samples, min_growth):
    last, first, samples, grown = {}, {}, {}, {}
    backwards = 0
    with open(log_path) as log:
        for line in log:
            parts = line.split()
            if not parts:
                continue
            label, values = parts[0], parts[1:]
            if all(v == "-" for v in values):
                continue  # not the standings: another screen covers them
            samples[label] = samples.get(label, 0) + 1
            for row, value in enumerate(values, 1):
                if value == "-":
                    continue  # this bar is covered ("финиш")
                n = int(value)
                key = (label, row)
                if key in last and n < last[key] - 1:
                    print("standings_bars: %s row %d went back from %d to %d px" % (label, row, last[key], n))
                    backwards += 1
                first.setdefault(key, n)
                last[key] = n
                grown[key] = max(grown.get(key, 0), n - first[key])
    for key in sorted(first):
        print("standings_bars: %s row %d: %d samples, %d -> %d px" % (key[0], key[1], samples[key[0]],
                                                                     first[key], last[key]))
    if backwards:
        return 1
    if min_samples and (not samples or min(samples.values()) < min_samples):
        print("standings_bars: too few readings: %s" % samples)
        return 2
    if min_growth and (not grown or min(grown.values()) < min_growth):
        print("standings_bars: a bar never grew by %d px: %s" % (min_growth, grown))
        return 2
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bars", help='row 0\'s bar and the rows\' pitch: "X Y LENGTH HEIGHT PITCH"')
    sub = parser.add_subparsers(dest="command", required=True)
    png = sub.add_parser("png")
    png.add_argument("files", nargs="+")
    w = sub.add_parser("watch")
    w.add_argument("log")
    w.add_argument("control")
    w.add_argument("--rows", type=int, default=3)
    w.add_argument("--seconds", type=float, default=300)
    c = sub.add_parser("check")
    c.add_argument("log")
    c.add_argument("--min-samples", type=int, default=0)
    c.add_argument("--min-growth", type=int, default=0)
    args = parser.parse_args()
    if args.command in ("png", "watch"):
        global BAR_X, BAR_Y, BAR_LENGTH, BAR_HEIGHT, ROW_PITCH
        try:
            BAR_X, BAR_Y, BAR_LENGTH, BAR_HEIGHT, ROW_PITCH = (int(float(v)) for v in args.bars.split())
        except (AttributeError, ValueError):
            parser.error('%s needs --bars "X Y LENGTH HEIGHT PITCH"' % args.command)
    if args.command == "png":
        for path in args.files:
            print(os.path.basename(path), " ".join(shown(n) for n in png_rows(path)))
        return 0
    if args.command == "watch":
        watch(args.log, args.control, args.rows, args.seconds)
        return 0
    return check(args.log, args.min_samples, args.min_growth)


if __name__ == "__main__":
    sys.exit(main())
