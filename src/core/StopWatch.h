#pragma once
// The program clock and the waits that keep the GUI alive. DelayMs sleeps in
// the event loop until an event or its deadline; the flag waits process
// events and sleep 1 ms per turn. No wait spins a core.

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
