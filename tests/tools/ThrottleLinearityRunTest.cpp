// The throttle linearity dialog against the flight-controller emulator over
// its pty, with the manual test clock: the run's requests and their times,
// the stops, the opening gate, named sets, chart and export.

#include "FrameFCThrottleLinearity.h"
#include "ThrottleLinearityTestRig.h"

#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QChart>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QString Stored = QStringLiteral("SET 1000 1000 1000 1000 0 0 0 0");

QString SetLine(qint64 t, int thr)
{
    return QStringLiteral("%1 SET %2 1000 1000 1000 0 0 0 0").arg(t).arg(thr);
}

// The requests a run makes with motor 1 and the given parameters, stored
// outputs 1000 on four motors, clock from 0, 10 ms per telemetry exchange.
QStringList ExpectedRun(int waitStartS, int rampTo, int waitAtRamp, int stepWidth, int settle, int maxThr, int avg,
                        int decrease)
{
    QStringList out{QStringLiteral("0 MOTOR")};
    qint64 t = waitStartS * 1000;
    out << SetLine(t, rampTo);
    t += waitAtRamp;
    int thr = rampTo;
    for (;;) {
        out << SetLine(t, thr);
        t += settle;
        for (int i = 0; i < avg; ++i, t += 10)
            out << QStringLiteral("%1 TLM").arg(t);
        if (thr + stepWidth > maxThr)
            break;
        thr += stepWidth;
    }
    for (; thr > 1000; thr -= decrease, t += 1)
        out << SetLine(t, thr);
    out << QStringLiteral("%1 ").arg(t) + Stored;
    return out;
}

class ThrottleLinearityRun : public ::testing::Test {
protected:
    TTestFolders Folders;
};

TEST_F(ThrottleLinearityRun, DefaultRunClimbsEveryThrottleStepAndRampsDown)
{
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    EXPECT_EQ(f.sedRampToTHR->value(), 1070); // the flight controller's minimum throttle
    EXPECT_EQ(f.FirstTickedMotor(), 1);
    rig.Rig->Journal().Clear();

    rig.RunShown(f);

    QStringList want = ExpectedRun(2, 1070, 1000, 1, 20, 2000, 1, 5);
    want << want.last(); // closing the window sends the stored outputs again
    const QStringList got = rig.Timeline();
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "request " << i;

    // One reading per step: every step is one averaged entry.
    ASSERT_EQ(f.TestData().size(), 931);
    EXPECT_EQ(f.TestData().first().THR, 1070);
    EXPECT_EQ(f.TestData().last().THR, 2000);
    EXPECT_LT(f.TestData().first().RPM, f.TestData().last().RPM);
    EXPECT_EQ(f.ChartFootText(), QStringLiteral("Motor #1 / 1070 - 2000 thr / step: 1 @20 ms / avg: 1 "));
    EXPECT_FALSE(f.TestRunning());
    EXPECT_EQ(f.btnRunTest->text(), QStringLiteral("RUN"));
    EXPECT_TRUE(f.btnExportData->isEnabled());
}

} // namespace
