#pragma once
// The program clock and the waits that keep the GUI alive. Each turn of a
// wait processes pending events and then sleeps at most 1 ms, so a wait
// never spins a core.

#include <QtGlobal>
#include <functional>

qint64 MsSinceStart();
void AppProcessMessages();
// Waits until more than ms milliseconds have passed, processing events.
void DelayMs(qint64 ms);
// Processes events until flag is true (true) or more than timeoutMs passed (false).
bool WaitForFlag(const bool& flag, qint64 timeoutMs);
// Processes events until flag is false (true) or more than timeoutMs passed (false).
bool WaitWhileFlag(const bool& flag, qint64 timeoutMs);
// The same for any condition.
bool WaitFor(const std::function<bool()>& done, qint64 timeoutMs);
// A plain sleep of the calling thread (the fixed pauses of the links).
void SleepMs(qint64 ms);
