// Drops one file on an X window as a file manager does (XDND, the file as text/uri-list),
// for the tests of a Windows program under Wine, whose drops come through that protocol.
//   xdnd-drop WINDOW X Y PATH     WINDOW: an X window id; X Y: a point in it
// Exit status: 0 dropped and finished, 1 the window refused or did not answer, 2 usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The highest version spoken here; main lowers it to the target's when that is older.
constexpr long kVersion = 5;

std::string fileUri(const char* path) {
    std::string uri = "file://";
    // Goes byte by byte and unsigned, as isalnum and %02X need: a space becomes "%20", and a UTF-8
    // "é" becomes "%C3%A9". The slashes stay, so the path keeps its shape.
    for (const unsigned char c : std::string(path)) {
        if (std::isalnum(c) != 0 || std::strchr("/-._~", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    // Each line of a text/uri-list ends in "\r\n", even a single one.
    return uri + "\r\n";
}

// False makes the server create a name it does not know yet, so these can be compared and sent
// even if no other program has used them.
struct Atoms {
    explicit Atoms(Display* d)
        : aware(XInternAtom(d, "XdndAware", False)), enter(XInternAtom(d, "XdndEnter", False)),
          position(XInternAtom(d, "XdndPosition", False)), status(XInternAtom(d, "XdndStatus", False)),
          drop(XInternAtom(d, "XdndDrop", False)), leave(XInternAtom(d, "XdndLeave", False)),
          finished(XInternAtom(d, "XdndFinished", False)), selection(XInternAtom(d, "XdndSelection", False)),
          copy(XInternAtom(d, "XdndActionCopy", False)), uriList(XInternAtom(d, "text/uri-list", False)),
          targets(XInternAtom(d, "TARGETS", False)) {}
    Atom aware, enter, position, status, drop, leave, finished, selection, copy, uriList, targets;
};

// The XDND version a window takes, 0 when it takes none.
long awareVersion(Display* d, Window w, const Atoms& atoms) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Xlib returns 32-bit property items as an array of long, whatever the size of long, so the
    // value is read through an Atom pointer. A property missing or of another type leaves the
    // version at 0.
    if (XGetWindowProperty(d, w, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && count == 1)
        version = static_cast<long>(*reinterpret_cast<Atom*>(data));
    if (data != nullptr) XFree(data);
    return version;
}

// XDND messages carry five 32-bit values; which value means what depends on the message, and
// unused ones are sent as 0.
void send(Display* d, Window to, Atom message, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = message;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected. The flush sends it now instead of leaving it in Xlib's buffer.
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// Serves one request for the dragged data: the file's URI, or the list of targets on offer. For
// any other target the property stays None, which tells the requestor that it was refused.
void answer(Display* d, const XSelectionRequestEvent& request, const Atoms& atoms, const std::string& uri) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // Old clients may leave the property out; by convention the target's name then serves as the
    // property.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == atoms.uriList) {
        XChangeProperty(d, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
        reply.xselection.property = property;
    } else if (request.target == atoms.targets) {
        const Atom offered[2] = {atoms.targets, atoms.uriList};
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        reply.xselection.property = property;
    }
    // Sent after the property is written, because the requestor reads it as soon as this notice
    // arrives.
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: xdnd-drop WINDOW X Y PATH\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "xdnd-drop: no X display\n");
        return 2;
    }
    const Atoms atoms(d);
    const Window root = DefaultRootWindow(d);
    // Base 0 takes the id in decimal or, with 0x, in hex.
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const std::string uri = fileUri(argv[4]);

    // The point on the root window, and the deepest window under it that takes drops.
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(d, window, root, std::atoi(argv[2]), std::atoi(argv[3]), &rootX, &rootY, &child);
    Window target = None;
    long version = 0;
    // Walks down from the root, each step taking the child that contains the point, until there is
    // none. A later match replaces an earlier one, so the deepest willing window wins, even if the
    // windows below it take no drops.
    for (Window w = root;;) {
        int x = 0, y = 0;
        Window below = None;
        XTranslateCoordinates(d, root, w, rootX, rootY, &x, &y, &below);
        if (const long v = awareVersion(d, w, atoms); v > 0) {
            target = w;
            version = v;
        }
        if (below == None) break;
        w = below;
    }
    if (target == None) {
        std::fprintf(stderr, "xdnd-drop: no window at the point takes drops\n");
        return 1;
    }
    // Both sides must use a version each knows: a target with 4 gets 4, one with 6 gets 5.
    version = version < kVersion ? version : kVersion;

    // Never shown; it owns the selection and is the address for the target's answers.
    const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    // Must come before the enter message, since the target may ask for the data from then on.
    XSetSelectionOwner(d, atoms.selection, source, CurrentTime);
    // The version sits in the top byte, so 5 is sent as 0x05000000. The lowest bit stays 0: the
    // types, at most three, are in the message itself.
    send(d, target, atoms.enter, static_cast<long>(source), version << 24, static_cast<long>(atoms.uriList), 0, 0);
    // The root position is packed with x in the upper 16 bits: (300, 200) becomes 0x012C00C8.
    send(d, target, atoms.position, static_cast<long>(source), 0, static_cast<long>(rootX) << 16 | rootY,
         CurrentTime, static_cast<long>(atoms.copy));

    // Answers the data requests throughout; drops once the position is accepted.
    bool dropped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // XNextEvent would block with an empty queue and the time limit would never be checked, so
        // it is called only when an event is waiting.
        if (XPending(d) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        XEvent e{};
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            answer(d, e.xselectionrequest, atoms, uri);
        } else if (e.type == ClientMessage && e.xclient.message_type == atoms.status && !dropped) {
            // Bit 0 tells whether the target would take the drop here. Later status messages are
            // ignored once dropped is set, so the drop is sent only once.
            if ((e.xclient.data.l[1] & 1) == 0) {
                // Ends the drag for the target, which would otherwise go on waiting for a position
                // or a drop.
                send(d, target, atoms.leave, static_cast<long>(source), 0, 0, 0, 0);
                std::fprintf(stderr, "xdnd-drop: the window refused the file\n");
                return 1;
            }
            send(d, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (e.type == ClientMessage && e.xclient.message_type == atoms.finished) {
            // Only now may the connection close: it takes the source window and the selection with
            // it, and the target can fetch the file name after the drop.
            XCloseDisplay(d);
            return 0;
        }
    }
    // The 10 seconds cover the whole exchange, so this also comes when the drop was sent but its
    // end was never reported.
    std::fprintf(stderr, "xdnd-drop: no answer from the window\n");
    return 1;
}
