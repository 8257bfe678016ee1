/*
 * Sends mouse and key events through XTest on an X connection separate from Qt's. The move, click,
 * wheel and key calls do nothing unless RealInputAvailable(); otherwise they send their requests,
 * wait for the server with XSync and run Qt's event loop through SettleInput, so the window has
 * had time to react when they return. RealClickAtScreen differs: it opens its own connection and
 * handles no events. Without TORVAN_HAVE_XTEST only SettleInput still does its work.
 */
#include "RealInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

#ifdef TORVAN_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

#ifdef TORVAN_HAVE_XTEST
// A connection of our own: the fake input goes through the server and back
// to Qt's connection like the input of a real device.
Display* XDisplay()
{
    // Opened at the first call and kept until the program ends. A failure is kept as well: null
    // stays null, with no second try.
    static Display* d = [] {
        Display* dpy = XOpenDisplay(nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        // A server without the extension counts as no display, since no input could be made there.
        if (dpy && !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
            XCloseDisplay(dpy);
            dpy = nullptr;
        }
        return dpy;
    }();
    return d;
}

QPoint ScreenPoint(QWidget* w, QPoint local)
{
    // One negative coordinate is enough to select the centre, so points left of or above the
    // widget cannot be addressed.
    if (local.x() < 0 || local.y() < 0)
        local = w->rect().center();
    const QPoint logical = w->mapToGlobal(local);
    // The X server counts device pixels; a child widget has no window
    // handle of its own, its top-level's ratio holds for it.
    const qreal dpr = w->devicePixelRatioF();
    // At a ratio of 1.5 the logical point (100, 50) becomes (150, 75); fractions are cut off.
    return QPoint(int(logical.x() * dpr), int(logical.y() * dpr));
}

// Needs a display, so callers check RealInputAvailable() first. The settling lets Qt handle the
// motion before a button follows.
void MoveTo(QPoint p)
{
    Display* d = XDisplay();
    XTestFakeMotionEvent(d, -1, p.x(), p.y(), CurrentTime);
    XSync(d, False);
    SettleInput(30);
}

// X numbers the buttons 1 left, 2 middle, 3 right; other Qt buttons fall back to left.
unsigned ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return 3;
    case Qt::MiddleButton: return 2;
    default: return 1;
    }
}

KeySym KeySymOf(Qt::Key key)
{
    // Letters and digits run in the same order in both sets: Key_C is Key_A + 2 and gives XK_a +
    // 2, XK_c. Upper case comes from holding Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    switch (key) {
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    case Qt::Key_F4: return XK_F4;
    case Qt::Key_F10: return XK_F10;
    case Qt::Key_Menu: return XK_Menu;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    default: return NoSymbol;
    }
}

// Serves for pressing and releasing alike; modifiers outside the table are ignored.
void Modifiers(Qt::KeyboardModifiers m, bool press)
{
    Display* d = XDisplay();
    const std::pair<Qt::KeyboardModifier, KeySym> table[] = {
        {Qt::ShiftModifier, XK_Shift_L}, {Qt::ControlModifier, XK_Control_L}, {Qt::AltModifier, XK_Alt_L}};
    for (const auto& [mod, sym] : table)
        if (m & mod)
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, CurrentTime);
}
#endif

} // namespace

bool RealInputAvailable()
{
#ifdef TORVAN_HAVE_XTEST
    // The platform is tested first, so that no X connection is opened under another one.
    return QGuiApplication::platformName() == QStringLiteral("xcb") && XDisplay() != nullptr;
#else
    return false;
#endif
}

void SettleInput(int ms)
{
    // Runs for the full time even when idle, because the events may still be on their way; the
    // short sleep keeps the loop from using a whole core.
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
}

void RealMove(QWidget* w, QPoint local)
{
#ifdef TORVAN_HAVE_XTEST
    if (RealInputAvailable())
        MoveTo(ScreenPoint(w, local));
#else
    Q_UNUSED(w) Q_UNUSED(local)
#endif
}

QPoint RealScreenPoint(QWidget* w, QPoint local)
{
#ifdef TORVAN_HAVE_XTEST
    return ScreenPoint(w, local);
#else
    Q_UNUSED(w) Q_UNUSED(local)
    return QPoint();
#endif
}

void RealClickAtScreen(QPoint screen, Qt::MouseButton button)
{
#ifdef TORVAN_HAVE_XTEST
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    // Not XDisplay(): a connection of this call alone shares nothing with the test's thread.
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return;
    // Paced as a hand moves and clicks.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    XTestFakeMotionEvent(d, -1, screen.x(), screen.y(), CurrentTime);
    XSync(d, False);
    pause();
    XTestFakeButtonEvent(d, ButtonOf(button), True, CurrentTime);
    XSync(d, False);
    pause();
    XTestFakeButtonEvent(d, ButtonOf(button), False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
#else
    Q_UNUSED(screen) Q_UNUSED(button)
#endif
}

void RealClick(QWidget* w, Qt::MouseButton button, QPoint local)
{
#ifdef TORVAN_HAVE_XTEST
    if (!RealInputAvailable())
        return;
    // The server gives the click to whatever lies under the pointer, so the widget must not be
    // covered at that point.
    MoveTo(ScreenPoint(w, local));
    Display* d = XDisplay();
    XTestFakeButtonEvent(d, ButtonOf(button), True, CurrentTime);
    XSync(d, False);
    SettleInput(20);
    XTestFakeButtonEvent(d, ButtonOf(button), False, CurrentTime);
    XSync(d, False);
    SettleInput();
#else
    Q_UNUSED(w) Q_UNUSED(button) Q_UNUSED(local)
#endif
}

void RealWheel(QWidget* w, int steps, QPoint local)
{
#ifdef TORVAN_HAVE_XTEST
    if (!RealInputAvailable())
        return;
    MoveTo(ScreenPoint(w, local));
    Display* d = XDisplay();
    // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release per
    // notch: -3 clicks button 5 three times. With 0 only the pointer moves.
    const unsigned button = steps > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(steps); ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
        SettleInput(30);
    }
#else
    Q_UNUSED(w) Q_UNUSED(steps) Q_UNUSED(local)
#endif
}

void RealKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
#ifdef TORVAN_HAVE_XTEST
    if (!RealInputAvailable())
        return;
    Display* d = XDisplay();
    const KeySym sym = KeySymOf(key);
    // Has to come before the modifiers are pressed, or an unmapped key would leave them held down
    // in the server for all later input.
    if (sym == NoSymbol)
        return;
    Modifiers(modifiers, true);
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    Modifiers(modifiers, false);
    XSync(d, False);
    SettleInput();
#else
    Q_UNUSED(key) Q_UNUSED(modifiers)
#endif
}
