#pragma once
// What the X server holds, read over a connection of our own: the title of
// a top-level window that a window manager and the task bar show, after the
// platform plugin has composed it, the pixels on the screen, and whether a
// window manager runs. Only on the xcb platform; elsewhere the answers are
// empty.

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// The window's _NET_WM_NAME (UTF-8), or WM_NAME when that is missing.
QString XServerWindowTitle(QWidget* window);

// The pixels of the screen in rect (device pixels) as the X server holds them
// now, not as Qt would draw the widgets. Safe from any thread.
QImage XServerScreenImage(const QRect& rect);

// Owns the X selection `name` (e.g. "_NET_WM_CM_S0", the mark of a running
// compositing manager) with a window of its own, for as long as it lives.
// Owned() is false where there is no X server to ask.
class TXSelectionOwner {
public:
    explicit TXSelectionOwner(const char* name);
    ~TXSelectionOwner();
    TXSelectionOwner(const TXSelectionOwner&) = delete;
    TXSelectionOwner& operator=(const TXSelectionOwner&) = delete;
    bool Owned() const { return FOwned; }

private:
    void* FDisplay = nullptr;
    unsigned long FWindow = 0;
    bool FOwned = false;
};

// A window manager has taken the screen (it names its check window on the
// root window).
bool XServerHasWindowManager();
