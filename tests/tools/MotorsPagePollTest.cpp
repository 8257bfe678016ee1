// The Motors page against the flight-controller emulator: what a poll cycle
// puts on the wire, how slider moves reach the flight controller, and the
// telemetry grid.

#include "CleanFlightInterface.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"
#include "MotorsTestRig.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MotorsPage : public ::testing::Test {
protected:
    void SetUp() override { TestUi().Clear(); }
    TTestFolders Folders;
};

QString Texts()
{
    return TestUi().MessageTexts().join(QLatin1Char('|'));
}

TEST_F(MotorsPage, APollCycleReadsStatusMotorsAndTelemetryAndASliderMoveSetsThenReads)
{
    struct TCase {
        const char* name;
        bool dshotTelemetry;
        bool escSensor;
        QList<uint8_t> cycle;
    };
    const TCase cases[] = {
        {"DShot telemetry", true, false, {Msp::MSP_STATUS, Msp::MSP_MOTOR, Msp::MSP_MOTOR_TELEMETRY}},
        // The telemetry request is not made without DShot telemetry; the ESC
        // sensor's answer takes its place.
        {"ESC sensor", false, true, {Msp::MSP_STATUS, Msp::MSP_MOTOR, Msp::MSP_ESC_SENSOR_DATA}},
        {"no telemetry", false, false, {Msp::MSP_STATUS, Msp::MSP_MOTOR}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFlightCtrlConfig fc = MotorsFcConfig();
        fc.DshotTelemetry = c.dshotTelemetry;
        fc.EscSensor = c.escSensor;
        TMotorsTestRig rig(fc);
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        ASSERT_TRUE(rig.RunPolls(1));
        int mark = rig.JournalSize();
        ASSERT_TRUE(rig.RunPolls(3));
        const QList<uint8_t> polled = rig.MspRequests(mark);
        ASSERT_GE(polled.size(), 2 * c.cycle.size());
        // Whole cycles, one after the other, from the first status request on.
        const int first = int(polled.indexOf(Msp::MSP_STATUS));
        ASSERT_GE(first, 0);
        for (int i = first; i + c.cycle.size() <= polled.size(); i += int(c.cycle.size()))
            EXPECT_EQ(polled.mid(i, c.cycle.size()), c.cycle) << "at " << i;

        // A slider move goes out at once: set motor, then the outputs read back.
        mark = rig.JournalSize();
        page.MotorControl(2)->trkMotor->setValue(300);
        const QList<uint8_t> moved = rig.MspRequests(mark);
        ASSERT_EQ(moved, (QList<uint8_t>{Msp::MSP_SET_MOTOR, Msp::MSP_MOTOR}));
        EXPECT_EQ(rig.LastSetMotor(), MotorOutputs({1000, 1300, 1000, 1000}));
        EXPECT_EQ(rig.Fc().Motors()[1], 1300);
        EXPECT_EQ(page.MotorControl(2)->gauMotor->value(), 1300);
        EXPECT_TRUE(page.Active());
        page.cbxActivate->click();
        EXPECT_FALSE(page.Active());
    }
}

TEST_F(MotorsPage, OneStepMovesAreShownNotSentAndTheEndsOfTheRangeAlwaysAre)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    TfraMotorControl& m1 = *page.MotorControl(1);
    ASSERT_EQ(m1.ValuePPM(), 1000);
    struct TMove {
        int position;
        int sent;  // 0: nothing goes out
        int after; // the position once the flight controller's values came back
    };
    const TMove moves[] = {
        {500, 1500, 500},
        {501, 0, 501}, // one step: shown only, and the flight controller's 1500 leaves it there
        {499, 0, 499},
        {502, 1502, 502}, // two steps
        {997, 1997, 997},
        {999, 1999, 999},
        {1000, 2000, 1000}, // the top end, one step away: sent
        {999, 0, 1000},     // one step down from the top: the flight controller's 2000 puts it back
        {3, 1003, 3},
        {1, 1001, 1},
        {0, 1000, 0}, // the bottom end, one step away: sent
        {1, 0, 0},
    };
    for (const TMove& mv : moves) {
        SCOPED_TRACE(mv.position);
        const int before = int(rig.SetMotorJournal().size());
        m1.trkMotor->setValue(mv.position);
        EXPECT_EQ(m1.LblValue->text(), QString::number(1000 + mv.position));
        EXPECT_EQ(m1.gauMotor->value(), 1000 + mv.position);
        const QList<TSetMotorNote> notes = rig.SetMotorJournal();
        if (mv.sent == 0) {
            EXPECT_EQ(notes.size(), before);
        } else {
            ASSERT_EQ(notes.size(), before + 1);
            EXPECT_EQ(notes.last().Values, MotorOutputs({uint16_t(mv.sent), 1000, 1000, 1000}));
            EXPECT_EQ(rig.Fc().Motors()[0], mv.sent);
        }
        ASSERT_TRUE(rig.RunPolls(2));
        EXPECT_EQ(rig.SetMotorJournal().size(), notes.size());
        EXPECT_EQ(m1.trkMotor->value(), mv.after);
    }
}

TEST_F(MotorsPage, UpIsMoreThrottleAndTheMasterMovesEveryActiveMotor)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    TfraMotorControl& m3 = *page.MotorControl(3);
    QSlider& trk = *m3.trkMotor;
    ASSERT_EQ(trk.value(), 0);
    // Drag the handle from the bottom of the track to its top, as a user does.
    const QPoint bottom(trk.width() / 2, trk.height() - 4);
    const QPoint top(trk.width() / 2, 2);
    QTest::mousePress(&trk, Qt::LeftButton, {}, bottom);
    for (int y = bottom.y(); y >= top.y(); y -= 8)
        QTest::mouseMove(&trk, QPoint(bottom.x(), y));
    QTest::mouseMove(&trk, top);
    QTest::mouseRelease(&trk, Qt::LeftButton, {}, top);
    EXPECT_EQ(trk.value(), trk.maximum());
    EXPECT_EQ(m3.ValuePPM(), 2000);
    EXPECT_EQ(rig.LastSetMotor(), MotorOutputs({1000, 1000, 2000, 1000}));
    // And a value from the flight controller sits as high as its share of the range.
    m3.ValueToControls(1250);
    EXPECT_EQ(trk.value(), 250);

    // The master gives its value to all active motors.
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(200);
    EXPECT_EQ(rig.LastSetMotor(), MotorOutputs({1200, 1200, 1200, 1200}));
    ASSERT_TRUE(rig.RunPolls(1));
    for (int motor = 1; motor <= 4; ++motor)
        EXPECT_EQ(page.MotorControl(motor)->ValuePPM(), 1200) << motor;
    // A motor slider sends every active motor's slider value.
    page.MotorControl(2)->trkMotor->setValue(400);
    EXPECT_EQ(rig.LastSetMotor(), MotorOutputs({1200, 1400, 1200, 1200}));
}

TEST_F(MotorsPage, ASliderUnderTheMouseIsNotMovedByTheFlightControllersValue)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    QSlider& held = *page.MotorControl(2)->trkMotor;
    // The pointer is the whole application's: take it off the pages whatever happens here.
    struct TPointerAway {
        ~TPointerAway() { QCursor::setPos(QPoint(20000, 20000)); }
    } pointerAway;
    QCursor::setPos(held.mapToGlobal(held.rect().center()));
    if (QApplication::widgetAt(QCursor::pos()) != &held)
        GTEST_SKIP() << "this platform cannot place the mouse pointer";
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(600);
    ASSERT_TRUE(rig.RunPolls(2));
    EXPECT_EQ(rig.Fc().Motors()[1], 1600);
    EXPECT_EQ(page.MotorControl(1)->trkMotor->value(), 600);
    EXPECT_EQ(held.value(), 0);
    EXPECT_EQ(page.MotorControl(2)->ValuePPM(), 1000);

    // Pointer gone: the next poll shows the flight controller's value.
    QCursor::setPos(QPoint(20000, 20000));
    ASSERT_TRUE(rig.RunPolls(2));
    EXPECT_EQ(held.value(), 600);
}

} // namespace
