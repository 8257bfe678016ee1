#pragma once
// The log as tests read it.

#include <QString>

// Every row of the log tree, depth first, one line each.
QString LogText();
