#pragma once
// Input through the X server (the XTest extension), as a user's mouse and
// keyboard make it: the events reach the window through xcb like any other
// input, with Qt's own hit-testing, grabs and focus, not as events handed to
// a widget. Only on the xcb platform; elsewhere RealInputAvailable() is false
// and the other calls do nothing.

#include <QPoint>
#include <Qt>

class QWidget;

bool RealInputAvailable();

// Moves the pointer to a point of the widget (its centre by default) and
// clicks there. The widget must be shown on screen.
void RealClick(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint local = QPoint(-1, -1));
void RealMove(QWidget* w, QPoint local = QPoint(-1, -1));
// Where a point of the widget (its centre by default) lies on the screen,
// in the X server's device pixels.
QPoint RealScreenPoint(QWidget* w, QPoint local = QPoint(-1, -1));
// Clicks at a screen point over a connection of the caller's own and returns
// without handling any event: from another thread, for a click that the
// program's own event loop is to receive while the test's thread waits.
void RealClickAtScreen(QPoint screen, Qt::MouseButton button = Qt::LeftButton);
// Turns the mouse wheel over the widget; positive steps roll up.
void RealWheel(QWidget* w, int steps, QPoint local = QPoint(-1, -1));
// Presses and releases a key in whatever window has the keyboard focus:
// Qt::Key_Up/Down/Left/Right, Return, Enter, Escape, Tab, Space, Home, End,
// PageUp, PageDown, F4, F10, Menu, Backspace, Delete, A..Z and 0..9, with Shift, Control
// or Alt held.
void RealKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Handles the events that input caused for a while (the X server delivers
// them asynchronously).
void SettleInput(int ms = 60);
