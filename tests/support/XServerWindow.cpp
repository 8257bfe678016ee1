#include "XServerWindow.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef TORVAN_HAVE_XTEST
#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
