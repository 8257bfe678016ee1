// Whether a compositing manager runs is read from the X server: with one,
// a closed box needs no wait for an expose that never comes.

#include "X11Compositor.h"
#include "XServerWindow.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(X11CompositorXvfb, AnOwnerOfTheCompositorSelectionIsSeenAndItsLeavingToo)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    EXPECT_FALSE(X11CompositingManagerRunning()) << "a bare X server has no compositing manager";
    {
        TXSelectionOwner compositor("_NET_WM_CM_S0");
        ASSERT_TRUE(compositor.Owned());
        EXPECT_TRUE(X11CompositingManagerRunning());
    }
    EXPECT_FALSE(X11CompositingManagerRunning()) << "the compositing manager has gone";
}

TEST(X11Compositor, NoneWithoutAnXServer)
{
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        GTEST_SKIP() << "runs on the platforms without an X server";
    EXPECT_FALSE(X11CompositingManagerRunning());
}
