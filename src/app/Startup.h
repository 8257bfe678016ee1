#pragma once
#include <QString>

inline constexpr const char* TorvanProductName = "TorvanSuite32xm";

// The start-up steps after the GUI application exists: folders, settings
// file, style and application title. False, with the message to show, when
// the program cannot run from where it is.
bool PrepareStartup(QString& errorMessage);
