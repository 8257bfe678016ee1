// The main window headless: its caption, tab handling with the Motors page,
// closing, the status text, its settings, the option dialogs, the lamps and
// the update check; the device cases run against the flight-controller and
// 4-way adapter emulators on pseudo-terminals.

#include "CleanFlightInterface.h"
#include "IniFile.h"
#include "FlightCtrlFrontEnd.h"
#include "HttpsTestServer.h"
#include "MspCommands.h"
#include "FrameESCFlash.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"
#include "FrameMakeInterfaces.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "TVBInterface.h"
#include "UniSerialInterface.h"
#include "VersionInfo.h"
#include "web_intf.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QCheckBox>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The tests compare these two texts as a whole one-element list, so a check fails on changed
// wording and also when the question is asked twice or another message comes up beside it.
const QString rsCloseConnection = QStringLiteral("Found active interface connection, close connection?");
const QString rsCloseAppAnyway = QStringLiteral("Found active interface connection, close application anyway?");

// Declared ahead because the fixture below calls it, while the definition stands with the Motors
// tests. It returns void since gtest's ASSERT macros leave the function with a plain return.
void StartMotorTest(TfrmTorvanSuiteMain& w);

class MainWindow : public TMainWindowFixture {
protected:
    // A window on the rig's port with motor test mode on (see StartMotorTest).
    std::unique_ptr<TfrmTorvanSuiteMain> MotorTestWindow(const TWindowRig& rig)
    {
        // A failed ASSERT inside StartMotorTest leaves only that function, so the window comes
        // back from here even when motor test mode did not start. The failure is recorded, but the
        // calling test runs on unless it checks the state itself.
        auto w = NewWindow();
        w->show();
        PickPort(*w, rig);
        StartMotorTest(*w);
        return w;
    }
};

// -- components ----------------------------------------------------------------------------

TEST_F(MainWindow, ComponentsCarryTheirDesignNames)
{
    // The names are looked up as object names, so renaming a widget or action in the window fails
    // here even though the code still compiles.
    auto w = NewWindow();
    const char* names[] = {
        "frmTorvanSuiteMain", "mnuMain", "pnlMain", "pgcMain", "tbsESCSetup", "tbsESCTable", "tbsESCFlash",
        "tbsCFMotors", "tbsExpertTools", "tbsMakeInterfaces", "tbsLog", "pnlBottomButtons", "btnReadSetup",
        "btnWriteSetup", "btnFlash", "btnVerify", "btnCopy", "btnPaste", "btnConstruction", "btnTest",
        "btnTestCheck1kTimes", "btnTestDataFlashRead", "pnlBottom", "lytLed", "Led_Read", "Led_Write",
        "lblSerialPort", "pnlBottomConnect", "cbxComPorts", "btnComPorts", "lblSeriallBaud", "cbxSerialBaudrate",
        "btnConnect", "grb_MultipleESC", "sbtnESC_1", "sbtnESC_8", "pnlBottomCheckMultiESC", "btnCheckMultiESC",
        "stbMain", "pgbInfo", "aniGauge", "lblStatusBar", "HeaderLabel", "pnlDialogHidden", "fraESCFlash1",
        "fraESCCombos1", "fraESCTable1", "fraCFMotorTest1", "fraMakeInterfaces1", "fraMsgLog1", "actReadSetup",
        "actWriteSetup", "actFlashTorvan", "actVerifyTorvan", "actConnect", "actCheckMultiESC", "actCopyTorvan",
        "actPasteTorvan", "actSaveSetupToIniFile", "actReadSetupFromIniFile", "actSaveMultipleESCSetupToIniFile",
        "actReadMultipleESCSetupFromIniFile", "actExit", "act_K_Torvan32_TVB_4wif_Intf",
        "act_L_Torvan32_TVB_Com_Intf", "act_M_Torvan32_TVB_CF_Intf", "actExpertMode", "actShowSuccessMsg",
        "actLogOn", "actMergeMotorDir", "actMergeThrottle", "actMergeLED", "actMergeCurrentSenseCalibration",
        "actMergeMusic", "actRebootF7FCOnDisconnect", "actExtendedWaitTimeOnFCconnect", "actConnectDeviceRetry",
        "actBluetoothLEScanTime", "actBluetoothLE_MTU", "actCheckForUpdateEnabled", "actEnableBluetoothLE",
        "actCheckForUpdate", "actShowAbout", "actShowHistory", "actLinkToTorvan32_32pdf", "actScreenshot",
        "actReadSetupFromHexFile", "actWriteSetupToHexFile", "actTestCheck1kTimes", "actTestDataFlashRead",
        "actShowMusicEditor",
    };
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        // findChild() searches the descendants and leaves out the object it is called on, so the
        // window's own name is compared separately. Hidden widgets are found too, which is why the
        // list can hold pages that the checks further down expect to be invisible.
        EXPECT_TRUE(w->objectName() == n || w->findChild<QObject*>(n)) << name;
    }
    // Captions as the user sees them.
    EXPECT_EQ(w->mnuESCSetup->title(), QStringLiteral("ESC setup"));
    EXPECT_EQ(w->mnuInterface->title(), QStringLiteral("Select Torvan_32 Interface"));
    EXPECT_EQ(w->act_M_Torvan32_TVB_CF_Intf->text(), QStringLiteral("Torvan32 Bootloader (Betaflight/Cleanflight)"));
    EXPECT_EQ(w->actCheckForUpdateEnabled->text(), QStringLiteral("Daily check for TorvanSuite32xm updates"));
    EXPECT_EQ(w->btnFlash->text(), QStringLiteral("Flash Torvan"));
    EXPECT_EQ(w->pgcMain->tabText(tabESCTable), QStringLiteral("ESC overview"));
    // QMenu::isVisible() tells whether the menu is popped up at the moment. Whether its entry is
    // offered at all is a property of menuAction(), so that is what gets asked.
    EXPECT_FALSE(w->mnuESCTools->menuAction()->isVisible());
    EXPECT_FALSE(w->actReadSetupFromHexFile->isVisible());
    EXPECT_FALSE(w->pgcMain->isTabVisible(tabExpertTools));
    // No setup has been read in a fresh window, so there is nothing to write yet. The reading
    // tests further down expect the same action enabled after Read Setup.
    EXPECT_FALSE(w->actWriteSetup->isEnabled());
}

// -- caption --------------------------------------------------------------------------------

TEST_F(MainWindow, CaptionNamesTheInterfaceTypeAndPortWhileNotConnected)
{
    auto w = NewWindow();
    const QString title = GetProductTitle();
    // The short name is used twice: it builds the expected caption, for example the product title
    // followed by " [4way-if @<port>]", and it decides whether the Motors tab should be showing.
    struct TCase {
        QAction* action;
        QString shortName;
    } cases[] = {
        {w->act_K_Torvan32_TVB_4wif_Intf, QStringLiteral("4way-if")},
        {w->act_L_Torvan32_TVB_Com_Intf, QStringLiteral("USB/Com")},
        {w->act_M_Torvan32_TVB_CF_Intf, QStringLiteral("BF/CF")},
    };
    // The cases share one window, so every later case also checks the change away from the type
    // before it. The Motors tab has to stay hidden for the first two and appear with the third.
    for (const TCase& c : cases) {
        c.action->trigger();
        SCOPED_TRACE(c.shortName.toStdString());
        EXPECT_TRUE(c.action->isChecked());
        EXPECT_EQ(w->windowTitle(), title + QStringLiteral(" [") + c.shortName + QStringLiteral(" @")
                                        + w->Fifm->Port() + QStringLiteral("]"));
        EXPECT_EQ(w->actConnect->text(), QStringLiteral("Connect"));
        // Motors only behind a flight controller.
        EXPECT_EQ(w->pgcMain->isTabVisible(tabCFMotors), c.shortName == QStringLiteral("BF/CF"));
    }
}

// The mode is switched on and off again in one window. This shows that the port in the caption,
// the baud text and its label come back and are not lost for good after the first switch.
TEST_F(MainWindow, CaptionOfTheUsbLinkerInHidModeHasNoPort)
{
    auto w = NewWindow();
    w->act_L_Torvan32_TVB_Com_Intf->trigger();
    ASSERT_EQ(w->Fifm->ESCInterfaceType(), _L_Torvan32_TVB_Com_Intf);
    // The mode is set on the interface object, behind the window's back. The call to
    // UpdateInterfaceConnectionState() after each change brings the caption and the baud row up to
    // date before they are compared.
    w->Fifm->TVBInterf()->SetZIDLinkerMode(true);
    ASSERT_TRUE(w->Fifm->TVBInterf()->ZIDLinkerMode());
    w->Fifm->UpdateInterfaceConnectionState();
    EXPECT_EQ(w->windowTitle(), GetProductTitle() + QStringLiteral(" [USB/Com @HID]"));
    EXPECT_EQ(w->cbxSerialBaudrate->currentText(), QStringLiteral("[HID]"));
    EXPECT_TRUE(w->lblSeriallBaud->text().isEmpty());
    w->Fifm->TVBInterf()->SetZIDLinkerMode(false);
    w->Fifm->UpdateInterfaceConnectionState();
    EXPECT_EQ(w->windowTitle(), GetProductTitle() + QStringLiteral(" [USB/Com @") + w->Fifm->Port() + QStringLiteral("]"));
    EXPECT_EQ(w->lblSeriallBaud->text(), QStringLiteral("Baud:"));
}

TEST_F(MainWindow, CaptionOfAConnectedFlightControllerNamesItsFourWayInterface)
{
    // The rig is declared before the window in the device tests. Locals are destroyed in reverse
    // order, so the window goes first and can still talk to the emulator while it shuts its link.
    // Swapping the two lines would take the port away under it.
    TWindowRig rig(TWindowRig::FlightCtrl, 2);
    auto w = NewWindow();
    ConnectThroughWindow(*w, rig);
    const QString name = w->Fifm->CfIntf()->InterfaceName4way();
    // With an empty name the caption comparison below could still match on both sides, as " [
    // @<port>]", and prove nothing. Hence the ASSERT before the name is used.
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(w->windowTitle(),
              GetProductTitle() + QStringLiteral(" [") + name + QStringLiteral(" @") + w->Fifm->Port() + QStringLiteral("]"));
    EXPECT_EQ(w->actConnect->text(), QStringLiteral("Disconnect"));
    // The lamps take the place of the port label while connected. isHidden() asks for the widget's
    // own state: a child of a window that is not on screen can be not hidden and yet not visible,
    // so isVisible() would not be a reliable question here.
    EXPECT_TRUE(w->lblSerialPort->isHidden());
    EXPECT_FALSE(w->Led_Read->isHidden());
    // While connected the port cannot change.
    EXPECT_FALSE(w->cbxComPorts->isEnabled());
    EXPECT_FALSE(w->cbxSerialBaudrate->isEnabled());
}

TEST_F(MainWindow, CaptionOfAConnectedFourWayAdapterShowsItsNameAndVersion)
{
    TWindowRig rig(TWindowRig::FourWay, 1);
    auto w = NewWindow();
    // The flight-controller tests connect without picking a type, but the adapter has to be chosen
    // explicitly before connecting. The caption then has the form "[4way-if: <name>v<version>
    // @<port>]", with name and version taken from the connected interface object.
    w->act_K_Torvan32_TVB_4wif_Intf->trigger();
    ConnectThroughWindow(*w, rig);
    const TUniSerialInterface* u = w->Fifm->UniSerialInterf();
    ASSERT_FALSE(u->InterfaceName().isEmpty());
    EXPECT_EQ(w->windowTitle(), GetProductTitle() + QStringLiteral(" [4way-if: ") + u->InterfaceName()
                                    + QStringLiteral("v") + u->InterfaceVersionStr() + QStringLiteral(" @")
                                    + w->Fifm->Port() + QStringLiteral("]"));
}

// -- status text ------------------------------------------------------------------------------

TEST_F(MainWindow, StatusTextJoinsLinesWithCommasAndCutsAt130)
{
    auto w = NewWindow();
    // The limit applies to the text after the line breaks became commas. 130 characters pass
    // unchanged; 131 are cut to 127 plus "...", which makes 130 again. 129 characters, a line
    // break and one more letter also count 131, so that text is cut too and its comma falls away
    // with the tail.
    struct TCase {
        QString in;
        QString shown;
    } cases[] = {
        {QStringLiteral("ESC#1: read\nESC#2: failed"), QStringLiteral("ESC#1: read,ESC#2: failed")},
        {QString(130, QLatin1Char('a')), QString(130, QLatin1Char('a'))},
        {QString(131, QLatin1Char('b')), QString(127, QLatin1Char('b')) + QStringLiteral("...")},
        {QString(129, QLatin1Char('c')) + QStringLiteral("\nd"), QString(127, QLatin1Char('c')) + QStringLiteral("...")},
        {QString(), QString()},
    };
    for (const TCase& c : cases) {
        w->SetStatusText(c.in);
        EXPECT_EQ(w->lblStatusBar->text(), c.shown);
        // Only the label gets the shortened one-line form. The tooltip and FLastResultMsg keep the
        // text as it came in, line breaks included, so the full message is still at hand.
        EXPECT_EQ(w->stbMain->toolTip(), c.in);
        EXPECT_EQ(w->FLastResultMsg, c.in);
    }
    // The manager's result messages reach it.
    w->Fifm->SetLastResultMsg(QStringLiteral("one\ntwo"));
    EXPECT_EQ(w->lblStatusBar->text(), QStringLiteral("one,two"));
}

// -- settings ---------------------------------------------------------------------------------

TEST_F(MainWindow, FormSettingsAreReadAndWrittenUnderTheirKeys)
{
    // The values have to be in MainIni before NewWindow(), because the window takes them over
    // while it is being set up; the checks below look at them straight after creation. Each value
    // differs from what MissingSettingsGiveTheDefaults expects, so a key that is not read shows
    // up.
    MainIni->WriteBool(QStringLiteral("General"), QStringLiteral("ExpertMode"), true);
    MainIni->WriteBool(QStringLiteral("Log"), QStringLiteral("LogOn"), true);
    MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 3);
    MainIni->WriteFloat(QStringLiteral("UpdateChecking"), QStringLiteral("LastTimeCheckedUpdate"), 46000.5);
    MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("LastVersionChecked"), 1040);
    {
        auto w = NewWindow();
        EXPECT_TRUE(w->actExpertMode->isChecked());
        EXPECT_TRUE(w->FExpertMode);
        EXPECT_TRUE(w->actLogOn->isChecked());
        EXPECT_TRUE(LogEnabled());
        EXPECT_TRUE(w->pgcMain->isTabVisible(tabLog));
        EXPECT_EQ(w->FAutoCheckForUpdates, 3);
        EXPECT_TRUE(w->actCheckForUpdateEnabled->isChecked());
        // The time and version of the last check are globals read through load(), not members of
        // the window. They outlive it, so a test that depends on their starting value has to set
        // them itself.
        EXPECT_DOUBLE_EQ(LastTimeCheckedUpdate.load(), 46000.5);
        EXPECT_EQ(LastVersionChecked.load(), 1040);

        // Triggering a checkable action toggles it. The log switch must act at once, both on
        // LogEnabled() and on the tab, without waiting for the settings to be saved.
        w->actLogOn->trigger();
        EXPECT_FALSE(LogEnabled());
        EXPECT_FALSE(w->pgcMain->isTabVisible(tabLog));
        w->actExpertMode->trigger();
        // The field is written directly because triggering actCheckForUpdateEnabled would open the
        // interval dialog, as the option dialog test shows.
        w->FAutoCheckForUpdates = 0;
        LastTimeCheckedUpdate = 46100.25;
        LastVersionChecked = 1041;
        w->WriteFormSettings();
    }
    // What WriteFormSettings put on disk.
    TMemIniFile disk(MainIni->FileName());
    // The fallback passed to each read differs from the expected value, for example true where
    // false is expected and -9 where 0 is. A key missing from the file therefore fails the check
    // and cannot pass by its default.
    EXPECT_FALSE(disk.ReadBool(QStringLiteral("General"), QStringLiteral("ExpertMode"), true));
    EXPECT_FALSE(disk.ReadBool(QStringLiteral("Log"), QStringLiteral("LogOn"), true));
    EXPECT_EQ(disk.ReadInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), -9), 0);
    EXPECT_DOUBLE_EQ(disk.ReadFloat(QStringLiteral("UpdateChecking"), QStringLiteral("LastTimeCheckedUpdate"), 0), 46100.25);
    EXPECT_EQ(disk.ReadInteger(QStringLiteral("UpdateChecking"), QStringLiteral("LastVersionChecked"), 0), 1041);
}

TEST_F(MainWindow, MissingSettingsGiveTheDefaults)
{
    // The key is removed so that the default interval applies. The two globals are zeroed because
    // an earlier test in the same process may have left values in them, and these would hide what
    // the window sets for a missing entry.
    MainIni->DeleteKey(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"));
    LastTimeCheckedUpdate = 0;
    LastVersionChecked = 0;
    auto w = NewWindow();
    EXPECT_FALSE(w->actExpertMode->isChecked());
    EXPECT_FALSE(w->actLogOn->isChecked());
    EXPECT_FALSE(w->pgcMain->isTabVisible(tabLog));
    EXPECT_EQ(w->FAutoCheckForUpdates, 1);
    EXPECT_TRUE(w->actCheckForUpdateEnabled->isChecked());
    // One day back, so that the first start checks.
    const double dayAgo = DateTimeToDays(QDateTime::currentDateTime().addDays(-1));
    // Times are counted in days as a floating-point number, so 0.01 is a little over 14 minutes.
    // That leaves ample room for the moment between creating the window and taking the current
    // time here.
    EXPECT_NEAR(LastTimeCheckedUpdate.load(), dayAgo, 0.01);
    EXPECT_EQ(LastVersionChecked.load(), 0);
    EXPECT_TRUE(w->actShowSuccessMsg->isChecked());
    EXPECT_TRUE(w->actMergeThrottle->isChecked());
    EXPECT_FALSE(w->actMergeMotorDir->isChecked());
}

// -- update check -----------------------------------------------------------------------------

TEST_F(MainWindow, AutomaticUpdateCheckStartsOncePerRunAndOnlyWhenDue)
{
    // Whole days count: 23 hours are none, even across midnight.
    struct TCase {
        // The check runs when the whole days since the last one reach the interval. With interval
        // 3, 71 hours are 2 whole days and too few, while 73 hours are 3 and enough. Intervals 0
        // and -1 do not start a check even after 720 hours, which are 30 days.
        int interval;
        int hoursSinceLast;
        bool runs;
    } cases[] = {{1, 25, true}, {1, 23, false}, {3, 71, false}, {3, 73, true}, {0, 720, false}, {-1, 720, false}};
    for (const TCase& c : cases) {
        // Packs both inputs into one number for the failure trace: interval 3 and 71 hours print
        // as 3071, interval 0 and 720 hours as 720.
        SCOPED_TRACE(c.interval * 1000 + c.hoursSinceLast);
        MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), c.interval);
        MainIni->WriteFloat(QStringLiteral("UpdateChecking"), QStringLiteral("LastTimeCheckedUpdate"),
                            DateTimeToDays(QDateTime::currentDateTime().addSecs(-3600 * c.hoursSinceLast)));
        auto w = NewWindow();
        w->show();
        // Showing the window is what starts the check, so the result can be asked for right after
        // show(). The flag checked next is set in the cases that are not due as well: it records
        // that the question was considered in this run, not that a check took place.
        EXPECT_EQ(w->UpdateCheckRunning(), c.runs);
        EXPECT_TRUE(w->FIsAutoCheckUpdateTriggert);
        // Closing cancels a check that has not started talking yet.
        w->close();
        EXPECT_FALSE(w->UpdateCheckRunning());
        // With the flag up, a second trigger in the same run must start nothing, also for the
        // intervals that were due a moment ago. The flag is set by hand so that this part does not
        // depend on what closing left in it.
        w->FIsAutoCheckUpdateTriggert = true;
        w->TriggerCheckUpdates();
        EXPECT_FALSE(w->UpdateCheckRunning());
    }
}

// The counterpart of the cancelled check above. Once the request has reached the server, close()
// must not drop the check: it returns after the check has ended, with the answer processed and the
// new time already on disk.
TEST_F(MainWindow, ClosingWaitsForAnUpdateCheckThatIsTalkingToTheServer)
{
    const auto server = StartUpdateServer();
    // The delayed answer opens a gap of 400 ms in which the request has arrived but the reply is
    // still out. The close() below has to fall into that gap, or the test would not exercise the
    // waiting at all.
    server->SetDelayMs(400);
    MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 1);
    // Two days back makes the check due for an interval of 1. It also gives the comparisons below
    // a clear margin: the new time lies about two days after this one, so anything beyond one day
    // can only be a fresh stamp.
    const double twoDaysAgo = DateTimeToDays(QDateTime::currentDateTime().addDays(-2));
    MainIni->WriteFloat(QStringLiteral("UpdateChecking"), QStringLiteral("LastTimeCheckedUpdate"), twoDaysAgo);
    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(w->UpdateCheckRunning());
    // The check asks the server (after its second of delay) and waits for the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->Journal().isEmpty(); }, 5000));
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->UpdateCheckRunning());
    // It finished: the answer was taken and the time of the check stored.
    EXPECT_GT(LastTimeCheckedUpdate.load(), twoDaysAgo + 1);
    // The file is opened anew to prove the order inside closing: the settings have to be written
    // after the check has finished. If they were saved first, the old date would still be on disk
    // although the global is already current.
    TMemIniFile disk(MainIni->FileName());
    EXPECT_GT(disk.ReadFloat(QStringLiteral("UpdateChecking"), QStringLiteral("LastTimeCheckedUpdate"), 0), twoDaysAgo + 1);
    // The automatic check shows nothing for an "OK>".
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// -- lamps ------------------------------------------------------------------------------------

TEST_F(MainWindow, LampsAreMarkedAtOnceAndRepaintedByTheirTimer)
{
    auto w = NewWindow();
    bool otherEventRan = false;
    // A zero timer fires on the next pass of the event loop. If ShowDeviceDataFlow() processed
    // events, the flag would be set by the time it returns. Running the loop there would let
    // clicks and timers in during a transfer.
    QTimer::singleShot(0, w.get(), [&] { otherEventRan = true; });
    w->ShowDeviceDataFlow(true, true);
    // The lamp handler never runs the event loop itself.
    EXPECT_FALSE(otherEventRan);
    EXPECT_FALSE(w->Led_Write->isHidden());
    EXPECT_TRUE(w->lblSerialPort->isHidden());
    // The first argument picks the lamp: true lights Led_Write in red, false lights Led_Read in
    // green. The colours are ARGB values with full alpha. The lamp is already shown when the call
    // returns, but its colour follows later, so the colour is waited for and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Led_Write->property("LedColor").toUInt() == 0xFFFF0000u; }, 2000));
    w->ShowDeviceDataFlow(false, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Led_Read->property("LedColor").toUInt() == 0xFF00FF00u; }, 2000));
    w->ShowConnectionLost(nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // A colour of 0 means the lamp is off. Both are checked because a lost connection has
            // to clear the pair, whichever of them was lit last.
            return w->Led_Read->property("LedColor").toUInt() == 0 && w->Led_Write->property("LedColor").toUInt() == 0;
        },
        2000));
}

// -- option dialogs -----------------------------------------------------------------------------

TEST_F(MainWindow, OptionDialogsRepeatUntilAValidEntry)
{
    auto w = NewWindow();
    // This replacement service answers input boxes from a queue and also records the text each box
    // opened with and its caption. The recorded texts are how the test sees that a refused entry
    // was asked for again.
    TPrefillUi ui;
    SetUiService(&ui);
    TTorvanInterfaceManager& m = *w->Fifm;
    using Inputs = std::vector<std::optional<QString>>;
    // The rows build on each other, as each starts from the value the rows before it left, so
    // their order matters. In the first row the box opens with 5, refuses "0" and opens with it,
    // refuses "11" and opens with that, then stores 10. That gives three inputs and the pre-fills
    // 5, 0, 11. An input of std::nullopt stands for Cancel.
    struct TCase {
        const char* name;
        QAction* action;
        Inputs inputs;
        // A function and not a number, because the value has to be read after the dialog has run.
        // A plain int would be fixed while the table is being built.
        std::function<int()> value;
        int expected;
        QStringList prefills;
    } cases[] = {
        {"retries 0 and 11 re-open, 10 stored", w->actConnectDeviceRetry, {"0", "11", "10"}, [&] { return m.ConnectDeviceRetry(); }, 10, {"5", "0", "11"}},
        {"retries -3 leaves", w->actConnectDeviceRetry, {"-3"}, [&] { return m.ConnectDeviceRetry(); }, 10, {"10"}},
        {"retries cancel leaves", w->actConnectDeviceRetry, {std::nullopt}, [&] { return m.ConnectDeviceRetry(); }, 10, {"10"}},
        {"FC wait 100 re-opens at 260, 0 stored", w->actExtendedWaitTimeOnFCconnect, {"100", "0"}, [&] { return m.ExtendedWaitTimeOnFCconnect(); }, 0, {"260", "260"}},
        {"FC wait text re-opens with the value", w->actExtendedWaitTimeOnFCconnect, {"x", "260"}, [&] { return m.ExtendedWaitTimeOnFCconnect(); }, 260, {"0", "0"}},
        {"FC wait cancel leaves", w->actExtendedWaitTimeOnFCconnect, {std::nullopt}, [&] { return m.ExtendedWaitTimeOnFCconnect(); }, 260, {"260"}},
        {"MTU 19 and 257 re-open, 20 stored", w->actBluetoothLE_MTU, {"19", "257", "20"}, [&] { return m.BluetoothLE_MTU(); }, 20, {"20", "19", "257"}},
        {"MTU 256 stored", w->actBluetoothLE_MTU, {"256"}, [&] { return m.BluetoothLE_MTU(); }, 256, {"20"}},
        {"MTU cancel leaves", w->actBluetoothLE_MTU, {std::nullopt}, [&] { return m.BluetoothLE_MTU(); }, 256, {"256"}},
        {"scan time text re-opens, 0 stored", w->actBluetoothLEScanTime, {"soon", "0"}, [&] { return m.BluetoothLEScanTime(); }, 0, {"2000", "soon"}},
        {"scan time 1500 stored", w->actBluetoothLEScanTime, {"1500"}, [&] { return m.BluetoothLEScanTime(); }, 1500, {"0"}},
        {"scan time cancel leaves", w->actBluetoothLEScanTime, {std::nullopt}, [&] { return m.BluetoothLEScanTime(); }, 1500, {"1500"}},
        {"interval text re-opens, 7 stored", w->actCheckForUpdateEnabled, {"weekly", "7"}, [&] { return w->FAutoCheckForUpdates; }, 7, {"1", "weekly"}},
        {"interval cancel switches off", w->actCheckForUpdateEnabled, {std::nullopt}, [&] { return w->FAutoCheckForUpdates; }, 0, {"7"}},
        {"interval off pre-fills 1", w->actCheckForUpdateEnabled, {"2"}, [&] { return w->FAutoCheckForUpdates; }, 2, {"1"}},
    };
    // The flight-controller wait starts at 50 ms (the fixture's), shown as
    // 260; the scan time at 2000 ms. The MTU entry is for a connected
    // Bluetooth LE port only: enabled here by hand.
    w->actBluetoothLE_MTU->setEnabled(true);
    // Refused entries are not handled alike. Retries, MTU, scan time and update interval open
    // again with the rejected text, while the flight-controller wait opens with its current value,
    // so "x" at a stored 0 shows "0" again. Cancelling keeps the value except for the update
    // interval, where it sets 0, and the next opening then offers 1.
    for (TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Prefills.clear();
        for (const auto& in : c.inputs)
            ui.QueueInput(in);
        c.action->trigger();
        EXPECT_EQ(c.value(), c.expected);
        EXPECT_EQ(ui.Prefills, c.prefills);
    }
    // The last row stored an interval of 2, so the tick must be back after the row before it had
    // switched the checks off.
    EXPECT_TRUE(w->actCheckForUpdateEnabled->isChecked());
    // Unlike the pre-fills, the captions are not cleared between the rows. The last one therefore
    // belongs to the interval dialog, and the MTU caption with the port's name is somewhere
    // earlier in the list.
    EXPECT_EQ(ui.Captions.last(), QStringLiteral("Interval for update checks"));
    EXPECT_TRUE(ui.Captions.contains(QStringLiteral("MTU for Bluetooth LE device \"%1\"").arg(m.Port())));
}

// -- tabs and the Motors page -----------------------------------------------------------------

TEST_F(MainWindow, TabChangesAreRefusedWhileAnOperationRuns)
{
    auto w = NewWindow();
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    ASSERT_EQ(w->FPageIndexCurrent, tabESCSetup);
    // Switching the controls off is what the window does for the length of an operation, so this
    // stands in for a running one. The tab widget takes the new index first and the window sets it
    // back, which is why both the index and the init counter of the refused page are checked.
    w->EnableFormControls(false);
    w->pgcMain->setCurrentIndex(tabESCFlash);
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    EXPECT_EQ(w->fraESCFlash1->InitCalls, 0);
    w->EnableFormControls(true);
    w->pgcMain->setCurrentIndex(tabESCFlash);
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCFlash);
    EXPECT_EQ(w->FPageIndexCurrent, tabESCFlash);
    // Exactly one call: the refused attempt must not have initialised the page, and the accepted
    // one must do it once, though setting the index back and forth can raise more than one change
    // signal.
    EXPECT_EQ(w->fraESCFlash1->InitCalls, 1);
    EXPECT_FALSE(w->pnlBottomButtons->isVisibleTo(w.get()));
    EXPECT_FALSE(w->FTabChanging);
    EXPECT_TRUE(w->FControlsEnabled);
}

// Connecting from the window and the Motors page exclude each other: the page runs its own link to
// the flight controller, so the window has to let go of the port before the page is entered.
TEST_F(MainWindow, EnteringMotorsWhileConnectedAsksAndDisconnectsFirst)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = NewWindow();
    ConnectThroughWindow(*w, rig);

    // No: stays where it was, still connected.
    TestUi().Clear();
    // No answer is queued, and the scripted service then behaves as if the user had declined. The
    // page must not have been given the manager either, since that is part of entering it.
    w->pgcMain->setCurrentIndex(tabCFMotors);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{rsCloseConnection});
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    EXPECT_EQ(w->FPageIndexCurrent, tabESCSetup);
    EXPECT_TRUE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(w->fraCFMotorTest1->Manager(), nullptr);

    // The same for Make Interfaces.
    w->pgcMain->setCurrentIndex(tabMakeInterfaces);
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    EXPECT_EQ(w->fraMakeInterfaces1->InitCalls, 0);

    // OK: disconnected, then the page is shown once it is idle.
    TestUi().QueueAnswer(mrOk);
    // Disconnecting happens before this call returns, but the tab change does not: the index still
    // says setup here and moves later, from the event loop. Code that relies on the page being
    // current right after the OK would find the old one.
    w->pgcMain->setCurrentIndex(tabCFMotors);
    EXPECT_FALSE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pgcMain->currentIndex() == tabCFMotors; }, 3000));
    EXPECT_EQ(w->FPageIndexCurrent, tabCFMotors);
    EXPECT_EQ(w->fraCFMotorTest1->Manager(), w->Fifm);
    EXPECT_FALSE(w->btnConnect->isVisibleTo(w.get()));
}

// Starts motor test mode on the Motors page as the user does (the rig's
// port picked, the tab entered, the box ticked) and moves every motor to
// 1300, away from the outputs stored at the start.
void StartMotorTest(TfrmTorvanSuiteMain& w)
{
    w.pgcMain->setCurrentIndex(tabCFMotors);
    // Entering the tab can be refused by the window, and FPageIndexCurrent tells which page it has
    // really accepted. Without this check the click below could go to a page that was never set
    // up.
    ASSERT_EQ(w.FPageIndexCurrent, tabCFMotors);
    TfraCFMotorTest& page = *w.fraCFMotorTest1;
    page.cbxActivate->click();
    ASSERT_TRUE(page.Active()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
    // The slider counts from 0 at an output of 1000, so 300 stands for 1300. The master slider
    // moves the motors together, and the tests read the result back from the emulator.
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
}

// Runs `action` once inside the page's next poll cycle, where GUI events
// come in while the link waits for the flight controller (the slider asks
// for the widget under the pointer in the middle of every cycle).
void DuringNextPollCycle(TfraCFMotorTest& page, std::function<void()> action)
{
    TfraMotorControl& m1 = *page.MotorControl(1);
    auto original = m1.WidgetUnderPointer;
    // The action sits behind a shared pointer because a std::function copies its target: copies of
    // the hook then share one pending action, and it still runs a single time.
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    m1.WidgetUnderPointer = [&page, original, pending] {
        // The hook can also be called while no cycle is running. The action is then kept for
        // later, as the tests need it to run while the link is in the middle of an exchange.
        if (*pending && page.PollIsBusy()) {
            // The action is taken out before it is run. It may spin the event loop itself, as the
            // timeout test does, and the hook could be entered again in there; with the pending
            // slot already empty it does nothing the second time.
            auto run = std::move(*pending);
            *pending = nullptr;
            run();
        }
        return original ? original() : nullptr;
    };
}

// What the emulated flight controller holds before a test moves anything: four motors at rest at
// 1000 and four unused outputs at 0. Every way out of motor test mode has to send exactly these
// values again.
const QList<uint16_t> StoredOutputs = {1000, 1000, 1000, 1000, 0, 0, 0, 0};

// The last request the port carried was a set-motor with the stored outputs.
void ExpectStoredOutputsSentLast(const TWindowRig& rig)
{
    // The cast to a reference throws std::bad_cast when the rig is not a flight controller, so a
    // wrong rig ends the test at once and cannot be mistaken for missing requests.
    auto& fc = dynamic_cast<TFlightCtrlFrontEnd&>(rig.Rig->FrontEnd());
    const QList<TSetMotorNote> notes = fc.SetMotorJournal();
    ASSERT_FALSE(notes.isEmpty());
    EXPECT_EQ(notes.last().Values, StoredOutputs);
    EXPECT_FALSE(notes.last().Refused);
    EXPECT_EQ(fc.Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    const QList<TSimEvent> events = rig.Rig->Journal().Events();
    // The motor journal alone cannot show that nothing came after the restoring request. So the
    // line journal is searched for the last frame received, whatever its command. A status poll
    // sent after the outputs were restored would be found here and fail the test.
    int lastReceived = -1;
    for (int i = 0; i < events.size(); ++i)
        if (events[i].Kind == TSimEvent::Received)
            lastReceived = i;
    ASSERT_GE(lastReceived, 0);
    // In an MSP frame "$M<" is followed by the payload size at index 3 and the command at index 4.
    // The length is tested first so that index 4 exists.
    const QByteArray last = events[lastReceived].Data;
    EXPECT_TRUE(last.startsWith("$M<") && last.size() > 4 && uint8_t(last[4]) == Msp::MSP_SET_MOTOR)
        << events[lastReceived].ToString().toStdString();
}

// Walks through the three ways out of the page on one window: the question declined, the question
// accepted in the middle of a poll cycle, and leaving with the test mode off, which needs no
// question.
TEST_F(MainWindow, LeavingAnActiveMotorsPageAsksWaitsForItOrSnapsBack)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    TfraCFMotorTest& page = *w->fraCFMotorTest1;
    auto& fc = dynamic_cast<TFlightCtrlFrontEnd&>(rig.Rig->FrontEnd());
    ASSERT_EQ(fc.Motors()[0], 1300);

    // No: back on Motors, the test goes on.
    TestUi().Clear();
    w->pgcMain->setCurrentIndex(tabESCFlash);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{rsCloseConnection});
    EXPECT_EQ(w->pgcMain->currentIndex(), tabCFMotors);
    EXPECT_EQ(w->FPageIndexCurrent, tabCFMotors);
    EXPECT_TRUE(page.Active());
    const int status = fc.Requests(Msp::MSP_STATUS);
    // More than one further status request is demanded, because one could already have been under
    // way when the count was taken. The second shows that polling really went on after the
    // declined question.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc.Requests(Msp::MSP_STATUS) > status + 1; }, 3000));
    EXPECT_EQ(fc.Motors()[0], 1300);

    // Yes, while a poll cycle runs: the page stops once the cycle is over,
    // and the tab changes only then.
    TestUi().Clear();
    TestUi().QueueAnswer(mrOk);
    // The starting values are the opposite of what is expected, here false and -1. If the action
    // never ran inside a cycle, the checks below would fail and not pass by accident.
    bool activeAfterAnswer = false;
    int tabAfterAnswer = -1;
    DuringNextPollCycle(page, [&] {
        w->pgcMain->setCurrentIndex(tabESCFlash);
        activeAfterAnswer = page.Active();
        tabAfterAnswer = w->pgcMain->currentIndex();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pgcMain->currentIndex() == tabESCFlash; }, 5000));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{rsCloseConnection});
    EXPECT_TRUE(activeAfterAnswer);
    EXPECT_EQ(tabAfterAnswer, tabCFMotors);
    EXPECT_FALSE(page.Active());
    EXPECT_FALSE(page.cbxActivate->isChecked());
    EXPECT_EQ(w->FPageIndexCurrent, tabESCFlash);
    EXPECT_FALSE(w->FTabChanging);
    EXPECT_TRUE(w->FControlsEnabled);
    ExpectStoredOutputsSentLast(rig);
    // Switching the mode off is not enough: the page must also have closed its own link, or the
    // port would still be taken when the next page wants to connect.
    EXPECT_FALSE(w->Fifm->CfIntf()->InterfaceConnectedMSP());

    // An inactive page is left without a question.
    w->pgcMain->setCurrentIndex(tabCFMotors);
    TestUi().Clear();
    w->pgcMain->setCurrentIndex(tabESCSetup);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
}

// Calibration runs inside one call of the button's handler, and the test gets in through the sleep
// hook. From there it tries to change the tab and to close the window, and both must be turned
// down without a question, even though an OK is waiting in the queue.
TEST_F(MainWindow, AnEscCalibrationKeepsTheWindowOnTheMotorsTabAndOpenUntilItEnds)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    TfraCFMotorTest& page = *w->fraCFMotorTest1;
    // Replaces the start dialog: motors 1 and 2 are chosen with 1000 as the low and 1900 as the
    // high output, and the return value 1 lets the calibration begin.
    page.RunCalibrateESCStart = [](TEnabledMotors& m, int& lo, int& hi) {
        m = {1, 2};
        lo = 1000;
        hi = 1900;
        return 1;
    };
    qint64 slept = 0;
    int tabInHold = -1;
    bool openInHold = false;
    bool activeInHold = false;
    QStringList askedInHold;
    page.CalibrationSleepMs = [&](qint64 ms) {
        // The hook only adds up the requested time, so the whole calibration passes without real
        // waiting. The attempt is made when the sum is exactly 12000 ms. If the steps were changed
        // so that the sum skips this value, tabInHold would stay -1 and the test would fail.
        if (slept == 12000) { // in the minimum hold
            // Questions asked earlier belong to the calibration itself. Remembering their number
            // lets the check look only at what the tab change and the close added.
            const int asked = int(TestUi().MessageTexts().size());
            w->pgcMain->setCurrentIndex(tabESCFlash);
            tabInHold = w->pgcMain->currentIndex();
            w->close();
            openInHold = w->isVisible();
            activeInHold = page.Active();
            askedInHold = TestUi().MessageTexts().mid(asked);
        }
        slept += ms;
    };
    TestUi().Clear();
    TestUi().QueueAnswer(mrOk);
    TestUi().QueueAnswer(mrOk);
    TestUi().QueueAnswer(mrOk); // would let a close or a tab change through
    page.btnCalibrateESCClick();

    EXPECT_EQ(tabInHold, tabCFMotors);
    EXPECT_TRUE(openInHold);
    EXPECT_TRUE(activeInHold);
    EXPECT_TRUE(askedInHold.isEmpty()) << askedInHold.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(TestUi().InfoTexts().contains(QStringLiteral("Calibration done.")));
    EXPECT_TRUE(page.Active());
    EXPECT_TRUE(w->FControlsEnabled);
    EXPECT_EQ(w->FPageIndexCurrent, tabCFMotors);
    // The mode is still on after a calibration. Switching it off here checks that the outputs from
    // before the test come back, and not the calibration's low or high value.
    page.cbxActivate->click();
    ASSERT_FALSE(page.Active());
    ExpectStoredOutputsSentLast(rig);
}

// A baud rate set on the open port would cut the flight controller off
// while the motors may spin.
TEST_F(MainWindow, ThePortAndTheBaudRateStayOffWhileMotorTestModeHoldsTheLink)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    TfraCFMotorTest& page = *w->fraCFMotorTest1;
    ASSERT_TRUE(page.Active());
    // Also after the interface panel is shown anew (a port scan, a type change).
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The first round checks the state that motor test mode left, and the signal sent at the
        // end of it redraws the interface panel. The second round then checks that the redraw has
        // not enabled the two boxes again.
        EXPECT_FALSE(w->cbxComPorts->isEnabled());
        EXPECT_FALSE(w->cbxSerialBaudrate->isEnabled());
        emit w->Fifm->OnUpdateInterfacePanelVisiblity();
    }
    page.cbxActivate->click();
    ASSERT_FALSE(page.Active());
    ExpectStoredOutputsSentLast(rig);
}

TEST_F(MainWindow, TheInterfaceMenuIsOffWhileMotorTestModeIsOnAndTheMotorsTabStays)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    TfraCFMotorTest& page = *w->fraCFMotorTest1;
    // The actions are checked one by one as well as the menu, since an action has its own enabled
    // state and can be set off without opening the menu it belongs to.
    const QList<QAction*> typeActions = {w->act_K_Torvan32_TVB_4wif_Intf, w->act_L_Torvan32_TVB_Com_Intf,
                                         w->act_M_Torvan32_TVB_CF_Intf};
    EXPECT_FALSE(w->mnuInterface->isEnabled());
    for (QAction* a : typeActions)
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    // A choice that gets through anyway (a shortcut, a queued trigger) changes nothing.
    w->InterfaceSelectExecute(w->act_K_Torvan32_TVB_4wif_Intf);
    EXPECT_EQ(w->Fifm->ESCInterfaceType(), _M_Torvan32_TVB_CF_Intf);
    // And the Motors tab is not hidden under the running test, whatever the type says.
    ASSERT_TRUE(w->Fifm->SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf));
    EXPECT_TRUE(w->pgcMain->isTabVisible(tabCFMotors));
    EXPECT_EQ(w->pgcMain->currentIndex(), tabCFMotors);
    EXPECT_TRUE(page.Active());

    page.cbxActivate->click();
    ASSERT_FALSE(page.Active());
    ExpectStoredOutputsSentLast(rig);
    EXPECT_TRUE(w->mnuInterface->isEnabled());
    for (QAction* a : typeActions)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

// -- closing ------------------------------------------------------------------------------------

// The device is unplugged while the window is connected and idle: after the
// notice the interface is disconnected, and the port row takes a port again
// (another port, or the device back under another name).
TEST_F(MainWindow, AfterAnIdleUnplugThePortRowTakesAPortAgain)
{
    // Both kinds of device are tried, as the loss has to be noticed on a flight controller's link
    // and on a 4-way adapter's alike. Every pass gets a fresh rig and window.
    for (TWindowRig::TKind kind : {TWindowRig::FlightCtrl, TWindowRig::FourWay}) {
        SCOPED_TRACE(kind == TWindowRig::FlightCtrl ? "flight controller" : "4-way adapter");
        TWindowRig rig(kind, 1);
        auto w = NewWindow();
        w->show();
        if (kind == TWindowRig::FourWay)
            w->act_K_Torvan32_TVB_4wif_Intf->trigger();
        ConnectThroughWindow(*w, rig);
        ASSERT_TRUE(w->Fifm->InterfaceConnected());
        ASSERT_FALSE(w->cbxComPorts->isEnabled());
        TestUi().Clear();
        rig.Rig->CloseLine();
        // The notice and the disconnect need not come in a fixed order, so the wait is for both
        // together. Stopping at the first would make the checks on the port row depend on timing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !w->Fifm->InterfaceConnected()
                       && !TestUi().MessageTexts().filter("removed from System!").isEmpty();
            },
            5000))
            << TestUi().MessageTexts().join("|").toStdString();
        // Events that were queued behind the notice get their turn here before the port row is
        // judged, so that a late update cannot change it after the checks.
        QTest::qWait(100);
        EXPECT_EQ(w->actConnect->text(), QStringLiteral("Connect"));
        EXPECT_TRUE(w->cbxComPorts->isEnabled()) << "the port row stays off after the loss";
        EXPECT_TRUE(w->btnComPorts->isEnabled() && w->btnComPorts->text() == QStringLiteral("..."))
            << w->btnComPorts->text().toStdString();
    }
}

TEST_F(MainWindow, ClosingWhileConnectedAsksThenDisconnectsAndStoresSettings)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = NewWindow();
    w->show();
    ConnectThroughWindow(*w, rig);
    const QString iniFile = MainIni->FileName();

    TestUi().Clear();
    // With no answer queued the question counts as declined: close() returns false, the window
    // stays and the link is untouched.
    EXPECT_FALSE(w->close());
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{rsCloseAppAnyway});
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->Fifm->InterfaceConnected());

    // Changes a setting after the declined close, so the value found on disk must come from the
    // second, accepted one. Both reads below use a fallback different from the expected value, so
    // a file that was never written fails.
    w->actExpertMode->trigger();
    TestUi().QueueAnswer(mrOk);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Fifm->InterfaceConnected());
    TMemIniFile disk(iniFile);
    EXPECT_EQ(disk.ReadInteger(QStringLiteral("Interface"), QStringLiteral("InterfaceType"), 0), 14);
    EXPECT_TRUE(disk.ReadBool(QStringLiteral("General"), QStringLiteral("ExpertMode"), false));
}

// Leaving through the menu and closing the window have to take the same route: ask once, let the
// page finish its cycle and restore the outputs, then close the port and only after that
// disappear.
TEST_F(MainWindow, QuitOrCloseWithAnActiveMotorsPageStopsThePageBeforeThePortCloses)
{
    struct TCase {
        const char* name;
        std::function<void(TfrmTorvanSuiteMain&)> close;
    };
    const TCase cases[] = {
        {"Quit", [](TfrmTorvanSuiteMain& w) { w.actExit->trigger(); }},
        {"the window closed", [](TfrmTorvanSuiteMain& w) { w.close(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWindowRig rig(TWindowRig::FlightCtrl, 1);
        auto w = MotorTestWindow(rig);
        TfraCFMotorTest& page = *w->fraCFMotorTest1;
        TFlightCtrlIntf* cf = w->Fifm->CfIntf();

        // Asked inside a poll cycle: the window waits for the page, which
        // waits for the cycle, and the port stays open meanwhile.
        TestUi().Clear();
        TestUi().QueueAnswer(mrOk);
        bool visibleAfterAnswer = false;
        bool activeAfterAnswer = false;
        DuringNextPollCycle(page, [&] {
            c.close(*w);
            visibleAfterAnswer = w->isVisible();
            activeAfterAnswer = page.Active();
        });
        // The window goes away some time after the answer, so its disappearance is waited for. It
        // was still visible and the page still active when the close request returned inside the
        // cycle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{rsCloseAppAnyway});
        EXPECT_TRUE(visibleAfterAnswer);
        EXPECT_TRUE(activeAfterAnswer);
        EXPECT_FALSE(page.Active());
        EXPECT_FALSE(cf->InterfaceConnectedMSP());
        ExpectStoredOutputsSentLast(rig);
    }
}

// The poll cycle is held up on purpose while the window waits to close. After its limit the window
// has to warn and stay open, and the page must still restore the outputs once the cycle is
// released.
TEST_F(MainWindow, AStopThatDoesNotEndInTimeWarnsInsteadOfWaitingForever)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    TfraCFMotorTest& page = *w->fraCFMotorTest1;
    // Shortened so that the limit passes quickly. It has to stay well below the 5000 ms for which
    // the action waits for the warning.
    w->MotorsStopLimitMs = 300;
    const QString timedOut = QStringLiteral("Motor test mode did not end in time!");

    // The poll cycle hangs past the limit while the window waits for the page.
    TestUi().Clear();
    TestUi().QueueAnswer(mrOk);
    bool warnedWhileStuck = false;
    DuringNextPollCycle(page, [&] {
        w->close();
        // This wait runs the event loop from inside the hook, so the poll cycle cannot end while
        // timers and messages go on. It finishes as soon as the warning shows up, which lets the
        // cycle go and the page stop after all.
        warnedWhileStuck = QTest::qWaitFor(
            [&] { return TestUi().MessageTexts().join(QLatin1Char('|')).contains(timedOut); }, 5000);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.Active(); }, 5000));
    EXPECT_TRUE(warnedWhileStuck) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
    // last() on an empty list is undefined, so the list is checked with an ASSERT before the two
    // lines that read its last entry.
    ASSERT_FALSE(TestUi().Calls().isEmpty());
    EXPECT_EQ(TestUi().Calls().last().Type, mtWarning);
    EXPECT_TRUE(TestUi().Calls().last().Text.contains(QStringLiteral("Unplug the battery / power")));
    // The window gave up waiting and stays open.
    EXPECT_TRUE(w->isVisible());
    ExpectStoredOutputsSentLast(rig);
}

TEST_F(MainWindow, AWindowDestroyedWithAnActiveMotorsPageSetsTheOutputsBackFirst)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = MotorTestWindow(rig);
    auto& fc = dynamic_cast<TFlightCtrlFrontEnd&>(rig.Rig->FrontEnd());
    ASSERT_EQ(fc.Motors()[0], 1300);
    TestUi().Clear();
    // Destroying the window goes past close(), so there is no question and no later moment to
    // finish in: the outputs have to be sent before the destructor returns. The rig is still alive
    // here and takes the request.
    w.reset();
    ExpectStoredOutputsSentLast(rig);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
}

// -- reading through the window -----------------------------------------------------------------

TEST_F(MainWindow, ReadsFourEscsAndTheEscButtonsSelectExceptOnTheFlashTab)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 4);
    auto w = NewWindow();
    ConnectThroughWindow(*w, rig);
    w->actReadSetup->trigger();
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.GetESCTargetsCount(), 4);
    EXPECT_TRUE(w->FControlsEnabled);
    EXPECT_TRUE(w->actReadSetup->isEnabled());
    EXPECT_TRUE(w->grb_MultipleESC->isVisibleTo(w.get()));
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        // Button i belongs to ESC i, counted from 1. Visibility and caption are compared with what
        // the manager stores for that ESC, so the loop also covers buttons 5 to 8, for which no
        // ESC was read.
        EXPECT_EQ(w->FESC_Buttons[size_t(i)]->isVisibleTo(w.get()), m.ESCs_stored()[i].ButtonVisible);
        EXPECT_EQ(w->FESC_Buttons[size_t(i)]->text(), m.ESCs_stored()[i].ButtonCaption);
    }
    EXPECT_TRUE(w->actWriteSetup->isEnabled());
    EXPECT_TRUE(w->actSaveSetupToIniFile->isEnabled());

    // Shift-click adds ESC 3 on the setup tab.
    const int before = m.GetSelectedESCCount();
    // Shift-click changes one ESC within the selection and does not start a new one. The check
    // asks only for a different count, so it does not depend on which ESCs were selected after the
    // read.
    QTest::mouseClick(w->FESC_Buttons[3], Qt::LeftButton, Qt::ShiftModifier);
    const int after = m.GetSelectedESCCount();
    EXPECT_NE(after, before);
    // A click on the flash tab changes nothing.
    w->pgcMain->setCurrentIndex(tabESCFlash);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCFlash);
    // Counted again after the tab change, so that a change of selection made by entering the flash
    // tab would not be blamed on the click.
    const int onFlash = m.GetSelectedESCCount();
    QTest::mouseClick(w->FESC_Buttons[2], Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(m.GetSelectedESCCount(), onFlash);
    EXPECT_EQ(w->grb_MultipleESC->title(), QStringLiteral("Multiple ESC"));
    EXPECT_TRUE(w->btnCopy->isHidden());
    EXPECT_TRUE(w->btnPaste->isHidden());
}

// The status line after Read Setup and Connect, clicked as a user does: it
// tells what the last of them came to.
TEST_F(MainWindow, TheStatusLineTellsAnErasedEscAndAConnectThatFailedAfterAGoodRead)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto& fc = dynamic_cast<TFlightCtrlFrontEnd&>(rig.Rig->FrontEnd());
    auto w = NewWindow();
    w->show();
    // The test works with real mouse clicks on the widgets, so the window has to be on screen
    // before the first one is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
    PickPort(*w, rig);
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());

    QTest::mouseClick(w->btnReadSetup, Qt::LeftButton);
    EXPECT_EQ(w->lblStatusBar->text(), QStringLiteral("ESC#1 setup read successfully"));

    // Disarmed no more: the flight controller refuses the next connect.
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    ASSERT_FALSE(w->Fifm->InterfaceConnected());
    fc.SetArmed(true);
    TestUi().Clear();
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    EXPECT_FALSE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{"Initialization of flight controller denied!\nPlease check all motors are disarmed!"});
    // The same message as in the box, with its line break turned into a comma by SetStatusText().
    // It has to replace the text of the earlier successful read.
    EXPECT_EQ(w->lblStatusBar->text(),
              QStringLiteral("Initialization of flight controller denied!,Please check all motors are disarmed!"));

    // An ESC whose settings section is erased: not "read successfully".
    fc.SetArmed(false);
    TSimEsc& esc = rig.Rig->Esc(0);
    // Erased flash reads as 0xFF, so filling the whole settings section with it gives an ESC that
    // answers normally but holds no setup. The connect still succeeds, and the read is what
    // notices it.
    esc.Load(esc.SetupStart(), QByteArray(TSimEsc::SetupSectionSize, char(0xFF)));
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());
    TestUi().Clear();
    QTest::mouseClick(w->btnReadSetup, Qt::LeftButton);
    EXPECT_TRUE(TestUi().MessageTexts().contains(
        "ESC#1: Most likely a write or flash attempt to this ESC has failed.\nNow the memory content is most likely "
        "corrupted, so do not try to use this ESC.\n\nDo you want to try to flash the again with Torvan, to remedy "
        "the failure?"))
        << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w->lblStatusBar->text(),
              QStringLiteral("ESC#1 setup section seems to be erased: flash it with Torvan to repair it"));
}

// Follows the two buttons through four states: empty clipboard, clipboard equal to the working
// settings, clipboard different, and equal again after pasting. Green on Copy means that both
// sides match, and Paste is offered only when it would change something.
TEST_F(MainWindow, CopyTurnsGreenAndPasteHidesWhenTheClipboardEqualsTheWorkingSettingsAndPasteTakesIt)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 2);
    auto w = NewWindow();
    ConnectThroughWindow(*w, rig);
    w->actReadSetup->trigger();
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.GetESCTargetsCount(), 2);
    // With a single ESC selected the working settings belong to one known ESC, so the comparison
    // with the clipboard has a definite partner.
    m.SingleSelectESC(1);
    ASSERT_EQ(m.GetSelectedESCCount(), 1);
    ASSERT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadSuccess);

    // Nothing on the clipboard: Copy black with its own hint, no Paste.
    m.TorvanClipbrd().Init();
    w->UpdateCopyPasteButtons();
    EXPECT_FALSE(w->btnCopy->isHidden());
    EXPECT_EQ(w->btnCopy->property("FontColor").toUInt(), 0xFF000000u);
    EXPECT_EQ(w->actCopyTorvan->toolTip(), QStringLiteral("Copy current Torvan paramter values to clipboard"));
    EXPECT_TRUE(w->btnPaste->isHidden());

    // Copy: the clipboard now equals the working settings.
    w->btnCopy->click();
    ASSERT_EQ(m.TorvanClipbrd().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(w->btnCopy->property("FontColor").toUInt(), 0xFF008000u);
    EXPECT_TRUE(w->actCopyTorvan->toolTip().startsWith(QStringLiteral("Clipboard:\n")));
    EXPECT_TRUE(w->btnPaste->isHidden());

    // Different throttle on the clipboard: Paste offered, Copy black.
    TTorvan& clip = m.TorvanClipbrd();
    const uint16_t throttle = m.TorvanWork().GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    // Takes the next higher value, or the next lower one if that is out of range. Whatever
    // throttle was read, the result differs from it and is still accepted by SetParameterValue().
    const uint16_t other = clip.IsParameterValueInRange(Eep_Pgm_Min_Throttle_ID, uint16_t(throttle + 1))
                               ? uint16_t(throttle + 1)
                               : uint16_t(throttle - 1);
    ASSERT_TRUE(clip.SetParameterValue(Eep_Pgm_Min_Throttle_ID, other));
    // The throttle group has to be switched on for merging here, since the difference and the
    // paste checked below rest on this one parameter.
    ASSERT_TRUE(m.MergeThrottle());
    w->UpdateCopyPasteButtons();
    EXPECT_FALSE(w->btnPaste->isHidden());
    EXPECT_TRUE(w->actPasteTorvan->toolTip().startsWith(QStringLiteral("Paste:\n")));
    EXPECT_EQ(w->btnCopy->property("FontColor").toUInt(), 0xFF000000u);

    // Paste: the working settings take the clipboard's throttle.
    w->btnPaste->click();
    EXPECT_EQ(m.TorvanWork().GetParameterValue(Eep_Pgm_Min_Throttle_ID), other);
    w->UpdateCopyPasteButtons();
    EXPECT_TRUE(w->btnPaste->isHidden());
    EXPECT_EQ(w->btnCopy->property("FontColor").toUInt(), 0xFF008000u);
}

// Tells the two kinds of parameter apart by changing one of each. The throttle belongs to a merged
// group and must reach every ESC, while the parameter of the group that is switched off must
// change on the first ESC alone.
TEST_F(MainWindow, WriteSetupGivesTheMasterEverythingAndTheOthersTheSyncGroups)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 3);
    auto w = NewWindow();
    ConnectThroughWindow(*w, rig);
    w->actReadSetup->trigger();
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.GetESCTargetsCount(), 3);
    ASSERT_EQ(m.GetSelectedESCCount(), 3);
    ASSERT_TRUE(w->actWriteSetup->isEnabled());
    ASSERT_TRUE(m.MergeThrottle());
    ASSERT_FALSE(m.MergeMotorDir());

    // The user's edits land in the working object (the setup page's job).
    TTorvan& work = m.TorvanWork();
    const uint16_t dir = work.GetParameterValue(TTorvanParameterID(4));
    // Steps to a neighbouring value and turns downwards at the upper end of the range, so the new
    // value is valid and different whatever the emulated ESC started with. The throttle below does
    // the same with a step of 2.
    const uint16_t newDir = work.IsParameterValueInRange(TTorvanParameterID(4), uint16_t(dir + 1)) ? uint16_t(dir + 1)
                                                                                                   : uint16_t(dir - 1);
    const uint16_t throttle = work.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const uint16_t newThrottle = work.IsParameterValueInRange(Eep_Pgm_Min_Throttle_ID, uint16_t(throttle + 2))
                                     ? uint16_t(throttle + 2)
                                     : uint16_t(throttle - 2);
    ASSERT_TRUE(work.SetParameterValue(TTorvanParameterID(4), newDir));
    ASSERT_TRUE(work.SetParameterValue(Eep_Pgm_Min_Throttle_ID, newThrottle));

    w->btnWriteSetup->click();
    EXPECT_TRUE(w->FControlsEnabled);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        TTorvan esc;
        // The settings are decoded from the emulated ESC's own memory, not from the manager's
        // copy, so the test sees what the write really stored there.
        ASSERT_EQ(esc.ReadSetupFromBinString(rig.Rig->Esc(i).SetupSection(), false), _SetupReadSuccess);
        EXPECT_EQ(esc.GetParameterValue(Eep_Pgm_Min_Throttle_ID), newThrottle);
        // Index 0 is the first ESC, the master, and takes the new value. The others must still
        // have the old one, which the test knows only from the working settings, so it relies on
        // the ESCs starting out equal in this parameter.
        EXPECT_EQ(esc.GetParameterValue(TTorvanParameterID(4)), i == 0 ? newDir : dir);
    }
}

TEST_F(MainWindow, SetupFileActionsFollowTheReadAndSaveThroughTheManager)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = NewWindow();
    EXPECT_FALSE(w->actSaveSetupToIniFile->isEnabled());
    ConnectThroughWindow(*w, rig);
    w->actReadSetup->trigger();
    ASSERT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_TRUE(w->actSaveSetupToIniFile->isEnabled());
    EXPECT_TRUE(w->actReadSetupFromIniFile->isEnabled());
    const QString file = Folders.DocumentsDir() + QStringLiteral("one.ini");
    // The queued name answers the file dialog. It has to be in place before the action is
    // triggered, because the dialog opens and the file is written within that call.
    TestUi().QueueFile(file);
    w->actSaveSetupToIniFile->trigger();
    TMemIniFile saved(file);
    EXPECT_TRUE(saved.SectionExists(QStringLiteral("ESC0")));
    EXPECT_TRUE(w->FControlsEnabled);
    // Not on another tab.
    w->pgcMain->setCurrentIndex(tabESCFlash);
    // The setup that was read is still there, but saving belongs to the setup tab, so the action
    // has to go off with the tab change alone.
    EXPECT_FALSE(w->actSaveSetupToIniFile->isEnabled());
}

} // namespace
