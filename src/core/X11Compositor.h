#pragma once
// Whether the X server's windows are drawn by a compositing manager.

// True on the xcb platform while a compositing manager owns the selection
// "_NET_WM_CM_S<n>" of a screen: it keeps a picture of every window, so a
// closed box leaves no hole that waits for an expose. False elsewhere and
// when the program is built without xcb.
bool X11CompositingManagerRunning();
