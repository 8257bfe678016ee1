// The ESC buttons of the bottom bar from the keyboard, in the real window on
// a real X server (Xvfb, the xcb platform), against the flight-controller
// emulator with four ESCs: a key on the focused button does what the mouse
// does there. Runs only on xcb; ctest starts it under xvfb-run
// (tests/CMakeLists.txt).

#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using ESCButtonKeysXvfb = TXvfbInputWindowFixture;

QList<int> Selected(TTorvanInterfaceManager& m)
{
    QList<int> r;
    for (int i = 1; i <= 8; ++i)
        if (m.ESCs_stored()[i].Selected)
            r << i;
    return r;
}

TEST_F(ESCButtonKeysXvfb, SpaceAndEnterClickTheFocusedButtonAndTheMenuKeyRightClicksIt)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 4);
    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    ReadSetupWithClick(*w);
    ASSERT_FALSE(HasFatalFailure());
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(Selected(m), (QList<int>{1, 2, 3, 4}));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
    TestUi().Clear();

    struct TCase {
        int Button;
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        QList<int> Then; // the selection after the key
    };
    const TCase cases[] = {
        {2, Qt::Key_Menu, Qt::NoModifier, {2}},           // right click: ESC 2 alone
        {3, Qt::Key_Space, Qt::NoModifier, {2, 3}},       // left click adds ESC 3
        {3, Qt::Key_Return, Qt::NoModifier, {2}},         // and takes it away again
        {4, Qt::Key_Enter, Qt::NoModifier, {2, 4}},       // the keypad's Enter
        {1, Qt::Key_F10, Qt::ShiftModifier, {1}},         // right click
        {3, Qt::Key_Space, Qt::ShiftModifier, {1, 2, 3}}, // shift-click: the master up to ESC 3
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("ESC %1, key %2, modifiers %3")
                         .arg(c.Button)
                         .arg(c.Key, 0, 16)
                         .arg(int(c.Mods), 0, 16)
                         .toStdString());
        QToolButton* button = w->FESC_Buttons[size_t(c.Button)];
        ASSERT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, 5000));
        RealKey(c.Key, c.Mods);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Selected(m) == c.Then && w->FControlsEnabled && !m.Busy(); }, 5000))
            << "selected: " << ::testing::PrintToString(Selected(m));
        EXPECT_EQ(m.GetCurrentESCNum(), c.Then.first());
    }
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
}

} // namespace
