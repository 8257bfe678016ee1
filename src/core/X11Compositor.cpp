#include "X11Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

// Qt's own xcb connection exists only where Qt was built with xcb; libxcb on
// the machine alone is not enough (a Wayland-only or macOS Qt).
#if defined(TORVAN_HAVE_XCB) && QT_CONFIG(xcb)
#define TORVAN_ASK_XCB 1
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <xcb/xcb.h>
#endif

bool X11CompositingManagerRunning()
{
#ifdef TORVAN_ASK_XCB
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    const int screens = xcb_setup_roots_length(xcb_get_setup(c));
    for (int i = 0; i < screens; ++i) {
        const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(i);
        xcb_intern_atom_reply_t* atom
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            continue;
        bool owned = false;
        if (atom->atom != XCB_ATOM_NONE) {
            if (xcb_get_selection_owner_reply_t* owner
                = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
                owned = owner->owner != XCB_WINDOW_NONE;
                std::free(owner);
            }
        }
        std::free(atom);
        if (owned)
            return true;
    }
#endif
    return false;
}
