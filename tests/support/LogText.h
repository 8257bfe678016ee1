#pragma once
// The log as tests read it.

#include "MsgLog.h"

#include <QString>
#include <functional>

// Every row of the log tree, depth first, one line each.
QString LogText();

// Whether a coloured run of any row of the log tree passes the test.
bool LogHasRunWhere(const std::function<bool(const TColStrRec&)>& test);
