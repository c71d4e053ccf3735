// SPDX-License-Identifier: GPL-3.0-or-later
#include "XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace {

// The header holds the connection as void* to stay free of X headers; each method casts it back
// through here.
Display* Dpy(void* display)
{
    return static_cast<Display*>(display);
}

// A window can go away between listing it and asking about it; such errors are
// expected here and must not end the test (Xlib's default handler exits).
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Empty when the property is absent, the request fails or the stored type differs from the one
// asked for. At most 1024 32-bit units (4096 bytes) are read, so a longer value comes back cut.
std::optional<std::vector<unsigned char>> Property(Display* display, ::Window window,
                                                   const char* name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format,
                           &count, &remaining, &data) != Success ||
        !data)
        return std::nullopt;
    // Xlib hands out format 32 items as longs, whatever the size of long: where it is 8 bytes, one
    // item takes 8 bytes, not 4. Twelve format 8 items take 12 * 8 / 8 = 12.
    const unsigned long bytes =
        format == 32 ? count * sizeof(long) : count * static_cast<unsigned>(format) / 8;
    std::vector<unsigned char> value(data, data + bytes);
    XFree(data);
    if (actualType != type)
        return std::nullopt;
    return value;
}

} // namespace

XSession::XSession()
    : m_display(XOpenDisplay(nullptr))
{
    // The handler is set for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(Dpy(m_display));
}

// Needs an open connection. Only direct children of the root window are looked at, so a window
// that a window manager has put inside a frame is not found.
std::optional<XSession::Window> XSession::FindMappedWindow(const std::string& title, long pid)
{
    Display* display = Dpy(m_display);
    ::Window root = DefaultRootWindow(display);
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return std::nullopt;
    // Copied so that Xlib's list can be freed before the loop, which returns from several places.
    std::vector<::Window> windows(children, children + count);
    if (children)
        XFree(children);

    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const ::Window window : windows) {
        const auto name = Property(display, window, "_NET_WM_NAME", utf8);
        if (!name || std::string(name->begin(), name->end()) != title)
            continue;
        const auto owner = Property(display, window, "_NET_WM_PID", XA_CARDINAL);
        // The size is checked first, as a shorter value would be read past its end.
        if (!owner || owner->size() < sizeof(long) ||
            *reinterpret_cast<const long*>(owner->data()) != pid)
            continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        int x = 0;
        int y = 0;
        ::Window child = 0;
        // The window's own (0, 0) lies inside its border, so this gives the client area's corner
        // in root coordinates.
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        return Window{window, x, y, attributes.width, attributes.height};
    }
    return std::nullopt;
}

int XSession::ScreenWidth() const
{
    return DisplayWidth(Dpy(m_display), DefaultScreen(Dpy(m_display)));
}

int XSession::ScreenHeight() const
{
    return DisplayHeight(Dpy(m_display), DefaultScreen(Dpy(m_display)));
}

bool XSession::Click(int x, int y)
{
    Display* display = Dpy(m_display);
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        return false;
    // The pointer moves first, as the button events carry no position; -1 means the screen the
    // pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    // Sends the buffered requests and waits until the server has handled them; False keeps queued
    // events.
    XSync(display, False);
    return true;
}

void XSession::RequestClose(unsigned long window)
{
    Display* display = Dpy(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which itself decides whether to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
