// Key-to-screen latency of the running game, seen from outside as a player
// sees it: for each key, one press of the next character of the race text
// through XTest, then the game window's pixels are read every millisecond
// (MIT-SHM) in the small rectangle of the text strip's yellow box round the
// character due, until the box leaves it. The time from the press to the
// first read that no longer shows the box is the key's latency.
//
// The game must be in a race that has started, with the text strip at the
// bottom of the window and nothing typed yet; the text is the tale given by
// --tale and --length (the game's own tale table, so both see the same
// text). Cyrillic letters need keys of their own, as the end-to-end runs'
// setup_keymap gives them (small letter plain, capital with Shift).
//
// Bounded: a key whose box has not moved within --timeout-ms is a miss, and
// the run stops after --max-misses misses or --deadline-s seconds.
//
// Usage: key_latency_probe --window ID [--keys N] [--tale T] [--length L]
//          [--gap-min MS] [--gap-max MS] [--hold MS] [--poll-us US]
//          [--timeout-ms MS] [--max-misses N] [--deadline-s S] [--seed N]
//          [--samples FILE]
// Prints one line per miss and a summary; exit status 0 when every key was
// measured, 1 on misses, 2 when the run could not start.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "texts/texts.h"
#include "base/utf8.h"

// The strip's colours (drawTextStrip): the box round the character due, the
// same box after a wrong key.
constexpr int boxR = 255, boxG = 225, boxB = 110;
constexpr int errorR = 255, errorG = 120, errorB = 110;
constexpr int colourTolerance = 6;

struct Options {
    Window window = 0;
    int keys = 200;
    int tale = 0;
    int length = 4; // 1000 characters
    int gapMinMs = 80;
    int gapMaxMs = 150;
    int holdMs = 40;
    int pollUs = 1000;
    int timeoutMs = 2000;
    int maxMisses = 5;
    int deadlineS = 120;
    unsigned seed = 1;
    const char* samplesFile = nullptr;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// One shared-memory segment, large enough for the whole strip, that every
// read goes into.
struct Grabber {
    Display* display = nullptr;
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    XShmSegmentInfo shm = {};
    int capacityBytes = 0;
};

static double nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleepUntilMs(double ms) {
    timespec t;
    t.tv_sec = (time_t)(ms / 1e3);
    t.tv_nsec = (long)((ms - t.tv_sec * 1e3) * 1e6);
    if (t.tv_nsec >= 1000000000L) t.tv_sec++, t.tv_nsec -= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

static bool openGrabber(Grabber& g, Display* display, Window window, int capacityBytes) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return false;
    if (!XShmQueryExtension(display)) {
        std::fprintf(stderr, "probe: the X server has no MIT-SHM\n");
        return false;
    }
    g.display = display;
    g.window = window;
    g.visual = a.visual;
    g.depth = a.depth;
    g.capacityBytes = capacityBytes;
    g.shm.shmid = shmget(IPC_PRIVATE, capacityBytes, IPC_CREAT | 0600);
    if (g.shm.shmid < 0) return false;
    g.shm.shmaddr = (char*)shmat(g.shm.shmid, nullptr, 0);
    // Marked for removal at once: it goes when both sides have detached.
    shmctl(g.shm.shmid, IPC_RMID, nullptr);
    if (g.shm.shmaddr == (char*)-1) return false;
    g.shm.readOnly = False;
    if (!XShmAttach(display, &g.shm)) return false;
    XSync(display, False);
    return true;
}

static void closeGrabber(Grabber& g) {
    if (!g.display) return;
    XShmDetach(g.display, &g.shm);
    XSync(g.display, False);
    shmdt(g.shm.shmaddr);
}

// An image over the shared segment for one rectangle; freed with freeImage.
static XImage* makeImage(Grabber& g, const Rect& r) {
    XImage* image = XShmCreateImage(g.display, g.visual, g.depth, ZPixmap, g.shm.shmaddr, &g.shm, r.w, r.h);
    if (!image) return nullptr;
    if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->green_mask != 0xff00 ||
        image->blue_mask != 0xff || image->bytes_per_line * image->height > g.capacityBytes) {
        std::fprintf(stderr, "probe: the window is not 24-bit colour in 32-bit pixels\n");
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

static void freeImage(XImage* image) {
    image->data = nullptr; // the shared segment is not the image's to free
    XDestroyImage(image);
}

static bool grab(Grabber& g, XImage* image, const Rect& r) {
    return XShmGetImage(g.display, g.window, image, r.x, r.y, AllPlanes) != 0;
}

static bool near(std::uint32_t pixel, int r, int g, int b) {
    int pr = (pixel >> 16) & 0xff, pg = (pixel >> 8) & 0xff, pb = pixel & 0xff;
    return std::abs(pr - r) <= colourTolerance && std::abs(pg - g) <= colourTolerance &&
           std::abs(pb - b) <= colourTolerance;
}

static std::uint32_t pixelAt(const XImage* image, int x, int y) {
    return *(const std::uint32_t*)(image->data + y * image->bytes_per_line + x * 4);
}

// Pixels of the box colour (or of the wrong-key colour) in an image.
static int countColour(const XImage* image, int r, int g, int b) {
    int n = 0;
    for (int y = 0; y < image->height; y++)
        for (int x = 0; x < image->width; x++) n += near(pixelAt(image, x, y), r, g, b);
    return n;
}

// The strip's panel as the game lays it out: 1180 px wide at most, 16 px
// from each side of a narrower window, its top 166 px above the bottom.
static Rect stripRect(int windowW, int windowH) {
    int s = std::min(1180, windowW - 32);
    return {(windowW - s) / 2, windowH - 166, s, 150};
}

// The bounding rectangle of the box colour in the strip (window
// coordinates); empty when there is none.
static Rect findBox(Grabber& g, const Rect& strip) {
    XImage* image = makeImage(g, strip);
    Rect box;
    if (!image) return box;
    if (grab(g, image, strip)) {
        int x0 = strip.w, y0 = strip.h, x1 = -1, y1 = -1;
        for (int y = 0; y < strip.h; y++)
            for (int x = 0; x < strip.w; x++)
                if (near(pixelAt(image, x, y), boxR, boxG, boxB)) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        if (x1 >= 0) box = {strip.x + x0, strip.y + y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    freeImage(image);
    return box;
}

static bool sameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The key (and whether Shift is needed) that types a character.
struct KeyStroke {
    KeyCode code = 0;
    bool shift = false;
};

static KeyStroke strokeFor(Display* display, int codepoint) {
    KeySym sym = (codepoint >= 0x20 && codepoint <= 0x7e) || (codepoint >= 0xa0 && codepoint <= 0xff)
                     ? (KeySym)codepoint
                     : (KeySym)(0x01000000 | codepoint);
    KeyStroke k;
    k.code = XKeysymToKeycode(display, sym);
    if (k.code == 0) return k;
    k.shift =
        XkbKeycodeToKeysym(display, k.code, 0, 0) != sym && XkbKeycodeToKeysym(display, k.code, 0, 1) == sym;
    return k;
}

static double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    std::size_t rank = (std::size_t)std::ceil(p / 100.0 * values.size());
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

static double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / values.size();
}

static bool readOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--window")
            o.window = (Window)std::strtoul(v, nullptr, 0);
        else if (a == "--keys")
            o.keys = std::atoi(v);
        else if (a == "--tale")
            o.tale = std::atoi(v);
        else if (a == "--length")
            o.length = std::atoi(v);
        else if (a == "--gap-min")
            o.gapMinMs = std::atoi(v);
        else if (a == "--gap-max")
            o.gapMaxMs = std::atoi(v);
        else if (a == "--hold")
            o.holdMs = std::atoi(v);
        else if (a == "--poll-us")
            o.pollUs = std::atoi(v);
        else if (a == "--timeout-ms")
            o.timeoutMs = std::atoi(v);
        else if (a == "--max-misses")
            o.maxMisses = std::atoi(v);
        else if (a == "--deadline-s")
            o.deadlineS = std::atoi(v);
        else if (a == "--seed")
            o.seed = (unsigned)std::strtoul(v, nullptr, 0);
        else if (a == "--samples")
            o.samplesFile = v;
        else
            return false;
    }
    return o.window != 0 && o.keys > 0 && o.gapMinMs >= 0 && o.gapMaxMs >= o.gapMinMs && o.holdMs > 0 &&
           o.pollUs >= 100 && o.timeoutMs > 0 && o.maxMisses > 0 && o.deadlineS > 0;
}

int main(int argc, char** argv) {
    Options o;
    if (!readOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: key_latency_probe --window ID [--keys N] [--tale T] [--length L] "
                             "[--gap-min MS] [--gap-max MS] [--hold MS] [--poll-us US] [--timeout-ms MS] "
                             "[--max-misses N] [--deadline-s S] [--seed N] [--samples FILE]\n");
        return 2;
    }
    std::vector<int> text = toCodepoints(taleText(o.tale, o.length));
    if ((int)text.size() < o.keys) {
        std::fprintf(stderr, "probe: the text has %zu characters, fewer than %d keys\n", text.size(), o.keys);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "probe: cannot open the display\n");
        return 2;
    }
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "probe: the X server has no XTEST\n");
        return 2;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, o.window, &attributes)) {
        std::fprintf(stderr, "probe: no window %lu\n", (unsigned long)o.window);
        return 2;
    }
    Rect strip = stripRect(attributes.width, attributes.height);
    Grabber grabber;
    if (!openGrabber(grabber, display, o.window, strip.w * strip.h * 4)) {
        std::fprintf(stderr, "probe: cannot share memory with the X server\n");
        return 2;
    }
    KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    std::vector<KeyStroke> strokes;
    for (int k = 0; k < o.keys; k++) {
        KeyStroke s = strokeFor(display, text[k]);
        if (s.code == 0) {
            std::fprintf(stderr,
                         "probe: no key types U+%04X (character %d); map the Cyrillic letters first\n",
                         text[k], k);
            return 2;
        }
        strokes.push_back(s);
    }

    // The box round the first character: the race has started.
    Rect box;
    double waitEnd = nowMs() + 5000;
    while ((box = findBox(grabber, strip)).w == 0 && nowMs() < waitEnd) sleepUntilMs(nowMs() + 50);
    if (box.w == 0) {
        std::fprintf(stderr, "probe: no yellow box in the text strip: is the race running?\n");
        return 2;
    }

    std::vector<double> latencies, pollGaps, grabTimes;
    std::vector<int> sampledKey;
    int misses = 0;
    unsigned rng = o.seed ? o.seed : 1;
    double deadline = nowMs() + o.deadlineS * 1e3;
    int k = 0;
    for (; k < o.keys && misses < o.maxMisses && nowMs() < deadline; k++) {
        XImage* image = makeImage(grabber, box);
        if (!image) return 2;
        if (!grab(grabber, image, box)) {
            std::fprintf(stderr, "probe: the window could not be read\n");
            return 2;
        }
        int boxPixels = countColour(image, boxR, boxG, boxB);
        const KeyStroke& s = strokes[k];
        if (s.shift) {
            XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
            XSync(display, False);
        }
        double pressed = nowMs();
        XTestFakeKeyEvent(display, s.code, True, CurrentTime);
        XFlush(display);
        bool released = false, moved = false, wrong = false;
        double lastStart = 0, seen = 0;
        for (;;) {
            if (!released && nowMs() - pressed >= o.holdMs) {
                XTestFakeKeyEvent(display, s.code, False, CurrentTime);
                if (s.shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
                XFlush(display);
                released = true;
            }
            double start = nowMs();
            if (!grab(grabber, image, box)) break;
            double end = nowMs();
            if (lastStart > 0) pollGaps.push_back(start - lastStart);
            grabTimes.push_back(end - start);
            lastStart = start;
            // The box is gone from the character: the frame that took the
            // key is on the screen. A wrong key turns it red instead.
            if (countColour(image, errorR, errorG, errorB) * 2 > boxPixels) {
                wrong = true;
                break;
            }
            if (countColour(image, boxR, boxG, boxB) * 2 < boxPixels) {
                moved = true;
                seen = end;
                break;
            }
            if (end - pressed > o.timeoutMs) break;
            sleepUntilMs(start + o.pollUs / 1e3);
        }
        freeImage(image);
        if (!released) {
            sleepUntilMs(pressed + o.holdMs);
            XTestFakeKeyEvent(display, s.code, False, CurrentTime);
            if (s.shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
            XFlush(display);
        }
        if (wrong) {
            std::fprintf(stderr,
                         "probe: key %d (U+%04X) was taken as a wrong key; the text is not the race's\n", k,
                         text[k]);
            return 2;
        }
        if (moved) {
            latencies.push_back(seen - pressed);
            sampledKey.push_back(k);
        } else {
            misses++;
            std::printf("miss: key %d (U+%04X) did not show within %d ms\n", k, text[k], o.timeoutMs);
        }
        // Where the box stands now. After a miss the key may still come:
        // it is given as long again (a second at least) to move the box
        // before the same character is pressed anew, so that a late key is
        // not typed twice.
        Rect next = findBox(grabber, strip);
        for (double until = nowMs() + std::max(o.timeoutMs, 1000);
             !moved && sameRect(next, box) && nowMs() < until;) {
            sleepUntilMs(nowMs() + 20);
            next = findBox(grabber, strip);
        }
        if (next.w == 0) {
            std::fprintf(stderr, "probe: the yellow box left the strip after key %d\n", k);
            break;
        }
        if (!moved && sameRect(next, box)) k--;
        box = next;
        rng = rng * 1103515245u + 12345u;
        int gap = o.gapMinMs + (int)((rng >> 8) % (unsigned)(o.gapMaxMs - o.gapMinMs + 1));
        sleepUntilMs(nowMs() + gap);
    }
    closeGrabber(grabber);
    XCloseDisplay(display);

    if (o.samplesFile) {
        if (FILE* f = std::fopen(o.samplesFile, "w")) {
            for (std::size_t i = 0; i < latencies.size(); i++)
                std::fprintf(f, "%d %.3f\n", sampledKey[i], latencies[i]);
            std::fclose(f);
        }
    }
    double maxGrab = grabTimes.empty() ? 0 : *std::max_element(grabTimes.begin(), grabTimes.end());
    double maxLatency = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    std::printf("keys %zu misses %d p50 %.1f ms p95 %.1f ms max %.1f ms mean %.1f ms\n", latencies.size(),
                misses, percentile(latencies, 50), percentile(latencies, 95), maxLatency, mean(latencies));
    std::printf("polls %zu interval mean %.3f ms p95 %.3f ms; read mean %.3f ms p95 %.3f ms max %.3f ms\n",
                grabTimes.size(), mean(pollGaps), percentile(pollGaps, 95), mean(grabTimes),
                percentile(grabTimes, 95), maxGrab);
    return misses == 0 && (int)latencies.size() == o.keys ? 0 : 1;
}
