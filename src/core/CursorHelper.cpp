/*
 * Sets the application's override cursor to one shape at a time; the scope guards share a depth
 * count, so only the outermost sets and clears it.
 */
#include "CursorHelper.h"

#include <QApplication>
#include <QCursor>

void SetAppCursor(Qt::CursorShape cursor)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Qt stacks override cursors: one left below would show again after a later restore.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (cursor != Qt::ArrowCursor)
        QApplication::setOverrideCursor(QCursor(cursor));
}

void SetBusyCursor()
{
    SetAppCursor(Qt::WaitCursor);
}

void SetDefaultCursor()
{
    SetAppCursor(Qt::ArrowCursor);
}

namespace {
// Guards nest when operations call each other; only the outermost restores.
int gBusyDepth = 0;
} // namespace

TBusyCursor::TBusyCursor()
{
    if (gBusyDepth++ == 0)
        SetBusyCursor();
}

TBusyCursor::~TBusyCursor()
{
    if (--gBusyDepth == 0)
        SetDefaultCursor();
}
