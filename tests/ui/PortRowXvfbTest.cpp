// The port row on a real X server (Xvfb, the xcb platform), driven by real
// input through the server: whatever way the user picks a port or a baud
// rate (a click in the drop-down list, the arrow keys, the mouse wheel), the
// manager uses what the combo shows, and Read Setup opens that port at that
// rate. Two flight-controller emulators on two pseudo-terminals tell by
// their journals which port was opened. Runs only on xcb; ctest starts it
// under xvfb-run (tests/CMakeLists.txt).

#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "SerialPort.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class PortRowXvfb : public TXvfbWindowFixture {
protected:
    void SetUp() override
    {
        TXvfbWindowFixture::SetUp();
        if (!IsSkipped() && !RealInputAvailable())
            GTEST_FAIL() << "no XTest on this X server";
    }

    // The window on the flight controller, the only interface whose baud
    // rate can be chosen, with the keyboard's focus.
    std::unique_ptr<TfrmTorvanSuiteMain> ShowWindow()
    {
        auto w = ShowFlightCtrlWindow();
        w->activateWindow();
        SettleInput(100);
        return w;
    }

    // The "..." button scans the ports and drops the list down; Escape closes it.
    static void ListPorts(TfrmTorvanSuiteMain& w)
    {
        RealClick(w.btnComPorts);
        ASSERT_TRUE(w.cbxComPorts->PopupShown());
        RealKey(Qt::Key_Escape);
        ASSERT_FALSE(w.cbxComPorts->PopupShown());
    }

    // Opens the combo's list with a click on its text part and waits until
    // a release in the list counts as a choice.
    static void OpenList(TPopupComboBox* combo)
    {
        RealClick(combo, Qt::LeftButton, QPoint(20, combo->height() / 2));
        ASSERT_TRUE(combo->PopupShown()) << combo->objectName().toStdString();
        SettleInput(QApplication::doubleClickInterval() + 100);
    }

    // A click on the item in the dropped-down list.
    static void ClickInList(TPopupComboBox* combo, const QString& text)
    {
        OpenList(combo);
        if (::testing::Test::HasFatalFailure())
            return;
        const int row = combo->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        QAbstractItemView* view = combo->view();
        const QModelIndex index = view->model()->index(row, combo->modelColumn(), view->rootIndex());
        view->scrollTo(index);
        SettleInput(50);
        RealClick(view->viewport(), Qt::LeftButton, view->visualRect(index).center());
        EXPECT_FALSE(combo->PopupShown());
    }

    // The arrow keys on the focused combo (the list closed) until it shows text.
    static void KeysTo(TPopupComboBox* combo, const QString& text)
    {
        // A click opens the list; Escape closes it and leaves the focus on the combo.
        OpenList(combo);
        if (::testing::Test::HasFatalFailure())
            return;
        RealKey(Qt::Key_Escape);
        ASSERT_FALSE(combo->PopupShown());
        ASSERT_TRUE(combo->hasFocus());
        const int steps = combo->findText(text) - combo->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i)
            RealKey(steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo->currentText(), text);
    }

    // The mouse wheel over the combo until it shows text.
    static void WheelTo(TPopupComboBox* combo, const QString& text)
    {
        const int steps = combo->findText(text) - combo->currentIndex();
        // Rolling up goes to earlier items.
        RealWheel(combo, -steps, QPoint(20, combo->height() / 2));
        ASSERT_EQ(combo->currentText(), text);
    }
};

TEST_F(PortRowXvfb, ThePortPickedByClickKeysOrWheelIsThePortReadSetupOpens)
{
    TWindowRig first(TWindowRig::FlightCtrl, 1);
    TWindowRig second(TWindowRig::FlightCtrl, 1);
    qputenv(ExtraPortsEnvVar, (first.Rig->PortPath() + QLatin1Char(':') + second.Rig->PortPath()).toLocal8Bit());
    auto w = ShowWindow();
    ASSERT_FALSE(HasFatalFailure());

    // The "..." button lists both emulators' ports.
    ListPorts(*w);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(w->cbxComPorts->findText(first.Rig->PortPath()), 0);
    ASSERT_GE(w->cbxComPorts->findText(second.Rig->PortPath()), 0);

    // Whichever the window holds now, the other one is picked first.
    const bool firstHeld = w->Fifm->Port() == first.PortName();
    TWindowRig& a = firstHeld ? second : first;
    TWindowRig& b = firstHeld ? first : second;
    auto shows = [&](const TWindowRig& rig) {
        EXPECT_EQ(w->cbxComPorts->currentText(), rig.Rig->PortPath());
        EXPECT_EQ(w->Fifm->Port(), rig.PortName());
        EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" @") + rig.PortName() + QStringLiteral("]")))
            << w->windowTitle().toStdString();
    };
    // Read Setup opens the port shown: its emulator answers, the other hears nothing.
    auto readSetupAnsweredBy = [&](TWindowRig& rig, TWindowRig& other) {
        const int otherHeard = other.Rig->Journal().ReceivedBytes().size();
        RealClick(w->btnReadSetup);
        ASSERT_TRUE(w->Fifm->InterfaceConnected());
        EXPECT_EQ(w->Fifm->Port(), rig.PortName());
        EXPECT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
        EXPECT_GT(rig.Rig->Journal().SentBytes().size(), 0);
        EXPECT_EQ(other.Rig->Journal().ReceivedBytes().size(), otherHeard);
    };

    {
        SCOPED_TRACE("mouse wheel");
        WheelTo(w->cbxComPorts, a.Rig->PortPath());
        ASSERT_FALSE(HasFatalFailure());
        shows(a);
    }
    {
        SCOPED_TRACE("click in the list");
        ClickInList(w->cbxComPorts, b.Rig->PortPath());
        ASSERT_FALSE(HasFatalFailure());
        shows(b);
        readSetupAnsweredBy(b, a);
        ASSERT_FALSE(HasFatalFailure());
        RealClick(w->btnConnect);
        ASSERT_FALSE(w->Fifm->InterfaceConnected());
    }
    {
        SCOPED_TRACE("arrow keys");
        KeysTo(w->cbxComPorts, a.Rig->PortPath());
        ASSERT_FALSE(HasFatalFailure());
        shows(a);
        readSetupAnsweredBy(a, b);
    }
}

TEST_F(PortRowXvfb, TheBaudRatePickedByKeysWheelOrClickIsTheRateReadSetupOpensWith)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowWindow();
    ASSERT_FALSE(HasFatalFailure());
    ListPorts(*w);
    ASSERT_FALSE(HasFatalFailure());
    ClickInList(w->cbxComPorts, rig.Rig->PortPath());
    ASSERT_EQ(w->Fifm->Port(), rig.PortName());

    TPopupComboBox* baud = w->cbxSerialBaudrate;
    ASSERT_TRUE(baud->isEnabled());
    const QString keys = QStringLiteral("38400");
    const QString wheel = QStringLiteral("57600");
    const QString click = QStringLiteral("19200");
    ASSERT_NE(baud->currentText(), keys);
    KeysTo(baud, keys);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(w->Fifm->Baudrate(), 38400);
    WheelTo(baud, wheel);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(w->Fifm->Baudrate(), 57600);
    ClickInList(baud, click);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(baud->currentText(), click);
    EXPECT_EQ(w->Fifm->Baudrate(), 19200);

    // The emulator's line runs at that rate while Read Setup talks to it.
    RealClick(w->btnReadSetup);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(rig.Rig->LineSpeed(), 19200);
    EXPECT_EQ(baud->currentText(), click);
}

} // namespace
