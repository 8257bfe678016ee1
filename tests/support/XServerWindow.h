#pragma once
// What the X server holds for a top-level window, read over a connection of
// our own: the title a window manager and the task bar show, after the
// platform plugin has composed it. Only on the xcb platform; elsewhere the
// answer is empty.

#include <QString>

class QWidget;

// The window's _NET_WM_NAME (UTF-8), or WM_NAME when that is missing.
QString XServerWindowTitle(QWidget* window);
