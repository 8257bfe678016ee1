// After a flash, Disconnect asks the user to cycle the ESC's power. A user
// who does so by unplugging the flight controller or the 4-way adapter and
// plugging it in again (same port name), while that box is up or in the
// pause after it, has lost nothing: no notice of a removed port, no
// "Connection lost.", and the next Read Setup reads the device that is back.
// A device pulled at any other time is still told, once. The manager on the
// emulators, with the scripted UI as the user.

#include "CleanFlightInterface.h"
#include "FlashTestSupport.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimFault.h"
#include "UniSerialInterface.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const std::string ConnectionLost = "Connection lost.";
constexpr int Escs = 2;

// The box that asks for the ESC's power to be cycled.
bool IsPowerCycleBox(const TUiCall& call)
{
    return call.Text.startsWith(QStringLiteral("After flashing an ESC, it is mandatory to restart the ESC"));
}

QString Texts()
{
    return TestUi().MessageTexts().join(QLatin1Char('|'));
}

// Two ESCs behind the device, which the program knows by a port name of its
// own (so that it can come back under it); ESC 1 flashed in this connection.
class ManagerDisconnectReplug : public FlashTestBase {
protected:
    void SetUpFlashed(TManagerRig::TKind kind)
    {
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FirmwareImage(EscFor(F051(), false), 11)}});
        FRig = std::make_unique<TManagerRig>(kind, Escs);
        FLink = FDir.filePath(QStringLiteral("ttyACM-replug"));
        M = Manager(*FRig);
        UsePortNamed(*M, *FRig, FLink);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, Escs, false));
        M->DoBtnESC_MouseDown(1, true, false);
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        ASSERT_TRUE(M->Flash()) << Texts().toStdString();
        ASSERT_TRUE(M->ESCwasFlashedInCurrentIFConnection());
        ASSERT_TRUE(M->InterfaceConnected());
        TestUi().Clear();
    }
    void TearDown() override
    {
        M.reset();
        FRig.reset();
        qunsetenv(ExtraPortsEnvVar);
        FlashTestBase::TearDown();
    }

    TSerialPort* LinkPort() const
    {
        return FRig->Kind == TManagerRig::FlightCtrl ? M->CfIntf()->ComPort() : M->UniSerialInterf()->ComPort();
    }
    void Pull() { ASSERT_TRUE(FRig->Rig->CloseLineAndWait()); }
    void PlugIn() { PlugInAgain(*FRig, FLink); }
    // Events as the window's event loop would run them after an action.
    static void LetEventsRun()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Read Setup finds every ESC, nothing of a loss told.
    void ExpectOneReadSetupFindsTheEscs()
    {
        M->DoBtnReadSetup();
        LetEventsRun();
        EXPECT_TRUE(M->InterfaceConnected()) << Texts().toStdString();
        EXPECT_EQ(M->GetESCTargetsCount(), Escs) << Texts().toStdString();
        for (int slot = 1; slot <= Escs; ++slot)
            EXPECT_EQ(M->Torvan_stored()[slot].GetReadSettingResult(), _SetupReadSuccess) << slot;
        EXPECT_EQ(TestUi().RemovedNotices(), 0) << Texts().toStdString();
        EXPECT_NE(M->LastResultMsg().toStdString(), ConnectionLost);
    }

    QTemporaryDir FDir;
    QString FLink;
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

enum class TReplugAt {
    BoxNoticed, // under the box; the program sees the pull while it is up
    BoxUnnoticed, // under the box, back before the program looked at the port
    SettleWait, // after OK, while the flight controller leaves pass-through
    Pause, // after OK, in the pause once the port is closed; back after it
    BoxBackAfter, // under the box, seen, and back only after the disconnect
};

struct TReplugCase {
    const char* Name;
    TManagerRig::TKind Kind;
    TReplugAt At;
    // Else the disconnect that closing the window or a change to the Motors tab makes.
    bool Button = true;
};

void PrintTo(const TReplugCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ManagerDisconnectReplugAt : public ManagerDisconnectReplug, public ::testing::WithParamInterface<TReplugCase> {};

TEST_P(ManagerDisconnectReplugAt, IsNoLossAndTheNextReadSetupFindsTheEscs)
{
    const TReplugCase& c = GetParam();
    SetUpFlashed(c.Kind);
    bool boxShown = false;
    bool replugged = false;
    TestUi().SetOnMessage([&](const TUiCall& call) {
        if (!IsPowerCycleBox(call))
            return;
        boxShown = true;
        if (c.At == TReplugAt::BoxNoticed || c.At == TReplugAt::BoxBackAfter) {
            Pull();
            // The 4-way adapter's keep-alive finds it gone as well, as it
            // does while a user takes a few seconds.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return !LinkPort()->Connected()
                           && (c.Kind == TManagerRig::FlightCtrl || !M->UniSerialInterf()->InterfaceConnected());
                },
                10000));
            if (c.At == TReplugAt::BoxNoticed)
                PlugIn();
            replugged = true;
        } else if (c.At == TReplugAt::BoxUnnoticed) {
            Pull();
            PlugIn();
            replugged = true;
        }
    });
    // The flight controller leaves pass-through: its answer ends the exchange, the settle wait follows.
    QObject::connect(M.get(), &TTorvanInterfaceManager::OnDeviceDataFlow, [&](bool, bool on) {
        if (c.At == TReplugAt::SettleWait && boxShown && !on && !replugged) {
            replugged = true;
            Pull();
            PlugIn();
        }
    });
    QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, [&] {
        if (c.At == TReplugAt::Pause && boxShown && !M->InterfaceConnected() && !replugged) {
            replugged = true;
            Pull();
        }
    });

    EXPECT_TRUE(c.Button ? M->DoBtnDisconnect() : M->DoDisconnectInterface());
    ASSERT_TRUE(boxShown) << Texts().toStdString();
    ASSERT_TRUE(replugged);
    if (c.At == TReplugAt::Pause || c.At == TReplugAt::BoxBackAfter)
        PlugIn();
    LetEventsRun();
    EXPECT_FALSE(M->InterfaceConnected());
    EXPECT_EQ(TestUi().RemovedNotices(), 0) << Texts().toStdString();
    EXPECT_NE(M->LastResultMsg().toStdString(), ConnectionLost);
    ExpectOneReadSetupFindsTheEscs();
}

INSTANTIATE_TEST_SUITE_P(
    Links, ManagerDisconnectReplugAt,
    ::testing::Values(TReplugCase{"FlightCtrl_BoxNoticed", TManagerRig::FlightCtrl, TReplugAt::BoxNoticed},
                      TReplugCase{"FlightCtrl_BoxUnnoticed", TManagerRig::FlightCtrl, TReplugAt::BoxUnnoticed},
                      TReplugCase{"FlightCtrl_SettleWait", TManagerRig::FlightCtrl, TReplugAt::SettleWait},
                      TReplugCase{"FlightCtrl_Pause", TManagerRig::FlightCtrl, TReplugAt::Pause},
                      TReplugCase{"FlightCtrl_BoxBackAfter", TManagerRig::FlightCtrl, TReplugAt::BoxBackAfter},
                      TReplugCase{"FlightCtrl_BoxNoticed_WindowsOwnDisconnect", TManagerRig::FlightCtrl,
                                  TReplugAt::BoxNoticed, false},
                      TReplugCase{"FourWay_BoxNoticed", TManagerRig::FourWay, TReplugAt::BoxNoticed},
                      TReplugCase{"FourWay_BoxUnnoticed", TManagerRig::FourWay, TReplugAt::BoxUnnoticed},
                      TReplugCase{"FourWay_BoxBackAfter", TManagerRig::FourWay, TReplugAt::BoxBackAfter}),
    [](const ::testing::TestParamInfo<TReplugCase>& info) { return std::string(info.param.Name); });

// The replug ends with the disconnect: a device pulled during a later read
// is a loss again, told once.
TEST_F(ManagerDisconnectReplug, APullDuringAReadAfterTheReplugIsToldOnce)
{
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        SCOPED_TRACE(kind == TManagerRig::FlightCtrl ? "flight controller" : "4-way adapter");
        SetUpFlashed(kind);
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (IsPowerCycleBox(call)) {
                Pull();
                PlugIn();
            }
        });
        EXPECT_TRUE(M->DoBtnDisconnect());
        ExpectOneReadSetupFindsTheEscs();
        TestUi().SetOnMessage({});

        FRig->Rig->Inject(TSimFault::CloseLine(1));
        M->DoBtnReadSetup();
        LetEventsRun();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
        EXPECT_EQ(M->LastResultMsg().toStdString(), ConnectionLost);
        EXPECT_FALSE(M->InterfaceConnected());
        M.reset();
        FRig.reset();
        TestUi().Clear();
    }
}

// Inside a flash the same box comes when the flash repairs a second ESC's
// settings and has to connect again: a pull there fails the flash, told once.
TEST_F(ManagerDisconnectReplug, APullUnderTheBoxOfAFlashsRepairFailsTheFlash)
{
    SetUpFlashed(TManagerRig::FlightCtrl);
    QByteArray bad = FRig->Rig->Esc(1).SetupSection();
    bad[0] = 0;
    FRig->Rig->Esc(1).Load(0x7C00, QByteArray(256, char(0xFF)));
    FRig->Rig->Esc(1).Load(0x7C00, bad);
    ASSERT_TRUE(M->CheckMultiESC(1, Escs, false));
    M->DoBtnESC_MouseDown(2, true, false);
    ASSERT_EQ(M->GetESCSelectedMaster(), 2);
    FRig->Rig->Journal().Clear();
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    bool pulled = false;
    TestUi().SetOnMessage([&](const TUiCall& call) {
        if (call.Text.startsWith(QStringLiteral("The ESC is marked as \"unknown\"")))
            TestUi().QueueAnswer(mrYes);
        if (IsPowerCycleBox(call) && !pulled) {
            pulled = true;
            PullWhileABoxIsUp(*FRig->Rig);
        }
    });
    EXPECT_FALSE(M->Flash());
    ASSERT_TRUE(pulled) << Texts().toStdString();
    LetEventsRun();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().filter("successfully").isEmpty()) << Texts().toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_EQ(FlashChanges(*FRig->Rig, 1), QStringList({"erase 0x7C00"}));
    EXPECT_FALSE(M->InterfaceConnected());
}

} // namespace
