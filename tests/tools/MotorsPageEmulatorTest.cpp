// What the Motors page's tests rely on in the flight-controller emulators:
// every set-motor lands in the journal with its values, and a refused one
// is answered as the firmware answers a failed command and changes nothing.

#include "CleanFlightInterface.h"
#include "manager/ManagerRig.h"
#include "MotorsTestRig.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"

#include <gtest/gtest.h>

namespace {

class MotorsPageEmulator : public ::testing::Test {
protected:
    void SetUp() override { TestUi().Clear(); }
    TTestFolders Folders;
};

TEST_F(MotorsPageEmulator, SetMotorIsJournaledAndCanBeRefused)
{
    struct TFc {
        TFlightCtrlIntf* link;
        std::function<void(bool)> refuse;
        std::function<QList<TSetMotorNote>()> journal;
        std::function<uint16_t(int)> motor;
    };
    auto run = [](const TFc& fc) {
        ASSERT_TRUE(fc.link->ConnectInterfaceMSP(true));
        TFC_MOTOR m{{1100, 1200, 1300, 1400, 0, 0, 0, 0}};
        fc.link->SetMotors(m);
        EXPECT_TRUE(fc.link->cmd_MSP_SET_MOTOR());
        fc.refuse(true);
        fc.link->SetMotor(1, 1900);
        EXPECT_FALSE(fc.link->cmd_MSP_SET_MOTOR());
        fc.refuse(false);
        const QList<TSetMotorNote> notes = fc.journal();
        ASSERT_EQ(notes.size(), 2);
        EXPECT_EQ(notes[0].Values, MotorOutputs({1100, 1200, 1300, 1400}));
        EXPECT_FALSE(notes[0].Refused);
        EXPECT_EQ(notes[1].Values, MotorOutputs({1900, 1200, 1300, 1400}));
        EXPECT_TRUE(notes[1].Refused);
        EXPECT_LE(notes[0].TimeMs, notes[1].TimeMs);
        // The refused value never reached the output.
        EXPECT_EQ(fc.motor(1), 1100);
        fc.link->DisconnectInterface(false);
    };
    {
        SCOPED_TRACE("flight-controller front end");
        TMotorsTestRig rig;
        run({rig.Link(), [&](bool on) { rig.Fc().SetRefuseSetMotor(on); }, [&] { return rig.SetMotorJournal(); },
             [&](int motor) { return rig.Fc().Motors()[size_t(motor - 1)]; }});
    }
    {
        SCOPED_TRACE("presence front end");
        TManagerRig rig(TManagerRig::FlightCtrl, 4);
        auto m = ManagerOn(rig);
        TFlightCtrlIntf* link = m->CfIntf();
        run({link, [&](bool on) { rig.FrontEnd->SetRefuseSetMotor(on); },
             [&] { return rig.FrontEnd->SetMotorJournal(); },
             [&](int motor) {
                 link->cmd_MSP_MOTOR();
                 return link->GetMotor(motor);
             }});
    }
}

} // namespace
