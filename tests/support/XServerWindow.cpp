/*
 * Asks the X server itself through Xlib instead of relying on what Qt believes. The query
 * functions open a connection of their own, read one thing and close it again, while the selection
 * owner keeps its connection and window until it is destroyed. The queries answer empty or false
 * unless Qt runs on xcb; the selection owner does not look at the platform, only at whether a
 * display opens. Built without TORVAN_HAVE_XTEST, the same functions remain and give the empty or
 * false answer.
 */
#include "XServerWindow.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef TORVAN_HAVE_XTEST
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

QString XServerWindowTitle(QWidget* window)
{
#ifdef TORVAN_HAVE_XTEST
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || !window)
        return QString();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return QString();
    const auto id = static_cast<Window>(window->winId());
    // Reads one text property and accepts it only with the requested type and 8-bit items, so a
    // missing property gives an empty string. The length 4096 counts 32-bit units, which limits
    // the text to 16384 bytes.
    auto read = [&](Atom property, Atom type) {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString text;
        if (XGetWindowProperty(d, id, property, 0, 4096, False, type, &actual, &format, &count, &after, &data)
                == Success
            && data && actual == type && format == 8)
            text = type == XA_STRING ? QString::fromLatin1(reinterpret_cast<const char*>(data), int(count))
                                     : QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        // Xlib hands the buffer over to the caller, so it is freed even when the type or format
        // was rejected.
        if (data)
            XFree(data);
        return text;
    };
    QString title = read(XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False));
    if (title.isEmpty())
        title = read(XA_WM_NAME, XA_STRING);
    XCloseDisplay(d);
    return title;
#else
    Q_UNUSED(window)
    return QString();
#endif
}

QImage XServerScreenImage(const QRect& rect)
{
#ifdef TORVAN_HAVE_XTEST
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || rect.isEmpty())
        return QImage();
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return QImage();
    QImage image;
    if (XImage* x = XGetImage(d, DefaultRootWindow(d), rect.x(), rect.y(), unsigned(rect.width()),
                              unsigned(rect.height()), AllPlanes, ZPixmap)) {
        // A channel's value scaled to 8 bits from wherever its mask puts it.
        auto channel = [](unsigned long pixel, unsigned long mask) {
            // An empty mask has no set bit, and the loop below would not end on it.
            if (!mask)
                return 0;
            int shift = 0;
            while (!((mask >> shift) & 1))
                ++shift;
            // For a red mask of 0xF800 the shift is 11 and max is 31, so a stored 31 becomes 255
            // and a stored 16 becomes 131.
            const unsigned long max = mask >> shift;
            return int(((pixel & mask) >> shift) * 255 / max);
        };
        image = QImage(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y)
            for (int xx = 0; xx < rect.width(); ++xx) {
                const unsigned long p = XGetPixel(x, xx, y);
                image.setPixel(xx, y, qRgb(channel(p, x->red_mask), channel(p, x->green_mask), channel(p, x->blue_mask)));
            }
        XDestroyImage(x);
    }
    XCloseDisplay(d);
    return image;
#else
    Q_UNUSED(rect)
    return QImage();
#endif
}

TXSelectionOwner::TXSelectionOwner(const char* name)
{
#ifdef TORVAN_HAVE_XTEST
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    FDisplay = d;
    FWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, name, False);
    XSetSelectionOwner(d, selection, FWindow, CurrentTime);
    // Asking for the owner afterwards tells whether the server accepted the claim.
    FOwned = XGetSelectionOwner(d, selection) == FWindow;
    XSync(d, False);
#else
    (void)name;
#endif
}

TXSelectionOwner::~TXSelectionOwner()
{
#ifdef TORVAN_HAVE_XTEST
    // FDisplay stays null when the constructor could not open a display, and then there is nothing
    // to release.
    if (auto* d = static_cast<Display*>(FDisplay)) {
        // Destroying the owner's window gives the selection up.
        XDestroyWindow(d, FWindow);
        XCloseDisplay(d);
    }
#endif
}

bool XServerHasWindowManager()
{
#ifdef TORVAN_HAVE_XTEST
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // One 32-bit unit is enough for a single window id. A root window without the property reports
    // another type, so the type and count decide, not the call's success alone.
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                                          0, 1, False, XA_WINDOW, &actual, &format, &count, &after, &data)
                           == Success
                       && actual == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    XCloseDisplay(d);
    return found;
#else
    return false;
#endif
}
