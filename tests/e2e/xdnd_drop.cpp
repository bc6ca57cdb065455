// Drops files on an X11 window the way a file manager does: the source side
// of the XDND protocol (version 5), so an end-to-end test can drop a file on
// the real game window under Xvfb. xdotool has no drag source.
//
// Usage: xdnd_drop WINDOW_ID X Y PATH...
//   WINDOW_ID  the target window (decimal or 0x hex, as xdotool prints it)
//   X Y        where the pointer lets go, in the window's own pixels
//   PATH       absolute paths of the files dropped
// Exits 0 once the target has taken the drop and said it is finished, 1 when
// it refused it or did not answer within 5 seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

Display* display = nullptr;
Window source = 0, target = 0;
Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndDrop, xdndFinished, xdndLeave, xdndSelection,
    xdndActionCopy, uriList;

// A file's URI: file:// and the path with every byte outside the unreserved
// set percent-encoded (a Cyrillic name is UTF-8 bytes, each as %XX).
std::string fileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::strchr("-._~/", c) != nullptr;
        if (plain) {
            uri += (char)c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

void sendToTarget(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Hands the URI list to the target that asked for the selection.
void answerRequest(const XSelectionRequestEvent& request, const std::string& list) {
    XEvent reply = {};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == uriList) {
        XChangeProperty(display, request.requestor, request.property, uriList, 8, PropModeReplace,
                        (const unsigned char*)list.data(), (int)list.size());
        reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW_ID X Y PATH...\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xdnd_drop: no display\n");
        return 1;
    }
    target = (Window)std::strtoul(argv[1], nullptr, 0);
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    std::string list;
    for (int i = 4; i < argc; i++) list += fileUri(argv[i]) + "\r\n";

    xdndAware = XInternAtom(display, "XdndAware", False);
    xdndEnter = XInternAtom(display, "XdndEnter", False);
    xdndPosition = XInternAtom(display, "XdndPosition", False);
    xdndStatus = XInternAtom(display, "XdndStatus", False);
    xdndDrop = XInternAtom(display, "XdndDrop", False);
    xdndFinished = XInternAtom(display, "XdndFinished", False);
    xdndLeave = XInternAtom(display, "XdndLeave", False);
    xdndSelection = XInternAtom(display, "XdndSelection", False);
    xdndActionCopy = XInternAtom(display, "XdndActionCopy", False);
    uriList = XInternAtom(display, "text/uri-list", False);

    // The target says which version it speaks; 5 is the newest.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* aware = nullptr;
    if (XGetWindowProperty(display, target, xdndAware, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &aware) != Success ||
        count == 0) {
        std::fprintf(stderr, "xdnd_drop: the window takes no drops (no XdndAware)\n");
        return 1;
    }
    long version = std::min(5L, *(long*)aware);
    XFree(aware);

    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, xdndSelection, source, CurrentTime);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);

    sendToTarget(xdndEnter, version << 24, (long)uriList, None, None);
    sendToTarget(xdndPosition, 0, ((long)rootX << 16) | (rootY & 0xFFFF), CurrentTime, (long)xdndActionCopy);

    bool dropped = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (!XPending(display)) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answerRequest(event.xselectionrequest, list);
        } else if (event.type == ClientMessage && event.xclient.message_type == xdndStatus && !dropped) {
            if (!(event.xclient.data.l[1] & 1)) {
                sendToTarget(xdndLeave, 0, 0, 0, 0);
                std::fprintf(stderr, "xdnd_drop: the window refused the files\n");
                return 1;
            }
            sendToTarget(xdndDrop, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished) {
            XCloseDisplay(display);
            return 0;
        }
    }
    std::fprintf(stderr, "xdnd_drop: no answer from the window within 5 s\n");
    return 1;
}
