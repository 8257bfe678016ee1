#pragma once
#include <Qt>

void SetAppCursor(Qt::CursorShape cursor);
void SetBusyCursor();
void SetDefaultCursor();

// Busy cursor for a scope; restored on every exit path, the silent abort
// included. Nested guards leave the cursor busy until the outermost ends.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
