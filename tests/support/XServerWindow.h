#pragma once
// What the X server holds, read over a connection of our own: the title of
// a top-level window that a window manager and the task bar show, after the
// platform plugin has composed it, and whether a window manager runs. Only
// on the xcb platform; elsewhere the answers are empty.

#include <QString>

class QWidget;

// The window's _NET_WM_NAME (UTF-8), or WM_NAME when that is missing.
QString XServerWindowTitle(QWidget* window);

// A window manager has taken the screen (it names its check window on the
// root window).
bool XServerHasWindowManager();
