#pragma once
// Opens a web address or a local document with the desktop's default
// application, without a command interpreter, so that no character of the
// address is interpreted.

#include <QString>

// False when the text is neither an absolute local path nor a valid address,
// or the desktop refused it.
bool OpenURL(const QString& URL);
