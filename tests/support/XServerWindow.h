#pragma once
// What the X server holds, read over a connection of our own: the title of
// a top-level window as a window manager and the task bar show it, after the
// platform plugin has composed it, and the pixels on the screen. Only on the
// xcb platform; elsewhere the answers are empty.

#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// The window's _NET_WM_NAME (UTF-8), or WM_NAME when that is missing.
QString XServerWindowTitle(QWidget* window);

// The pixels of the screen in rect (device pixels) as the X server holds them
// now, not as Qt would draw the widgets. Safe from any thread.
QImage XServerScreenImage(const QRect& rect);
