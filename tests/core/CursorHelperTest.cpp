#include "Abort.h"
#include "CursorHelper.h"

#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>

namespace {

Qt::CursorShape AppCursor()
{
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

// Operations call each other, each with its own guard: the cursor stays busy
// until the outermost one ends, however it ends.
TEST(CursorHelperTest, NestedBusyGuardsKeepTheCursorBusyUntilTheOutermostEnds)
{
    CatchAbort([] {
        TBusyCursor outer;
        EXPECT_EQ(AppCursor(), Qt::WaitCursor);
        {
            TBusyCursor inner;
        }
        EXPECT_EQ(AppCursor(), Qt::WaitCursor);
        Abort();
    });
    EXPECT_EQ(AppCursor(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
