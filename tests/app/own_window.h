// The test process's own engine window found through the X server, on a
// connection of the test's own (include after the X headers, platform/screen.h).
#pragma once

#include <X11/Xatom.h>
#include <unistd.h>

// The test's own X connection: errors on it (a window of another test gone
// between listing and reading it) are ignored; others go to the handler
// that was in place.
inline Display *g_finder;
inline XErrorHandler g_other_errors;

inline int finder_errors(Display *dpy, XErrorEvent *e)
{
    return dpy == g_finder || !g_other_errors ? 0 : g_other_errors(dpy, e);
}

// This process's own top-level window (SDL names the process in _NET_WM_PID),
// or that of process `pid`; the largest when there are several; 0 when none
// shows yet.
inline ::Window own_window(Display *dpy, pid_t pid = getpid())
{
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == 0)
        return 0;
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0, area = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count; i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success)
            continue;
        const bool ours = data && items == 1 && format == 32 &&
                          static_cast<long>(*reinterpret_cast<unsigned long *>(data)) == static_cast<long>(pid);
        if (data)
            XFree(data);
        XWindowAttributes attrs;
        if (!ours || !XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        const unsigned a = static_cast<unsigned>(attrs.width) * static_cast<unsigned>(attrs.height);
        if (a > area) {
            area = a;
            found = children[i];
        }
    }
    if (children)
        XFree(children);
    return found;
}
