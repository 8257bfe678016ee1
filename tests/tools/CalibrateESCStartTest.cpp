// The calibration start dialog driven through its real widgets, headless.

#include "FrameCalibrateESCStart.h"

#include "FormModalDlg.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "TorvanParameters.h"
#include "core/DialogTestDriver.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Checks the ESC calibration start dialog at two levels. The first test calls Init on a bare frame
// and reads the ranges, ticks and values it sets up. The other two go through
// ShowCalibrateESCStart: they register a handler with OnNextModal first, the handler works the
// widgets while the dialog is open and ends it, and the results are compared once the call has
// returned. Motors, minimum and maximum go in as proposals and come back through the same
// variables.
class CalibrateESCStart : public ::testing::Test {
protected:
    // Objects released with deleteLater are destroyed here, since no event loop runs between tests
    // to do it and they would otherwise linger into the next one.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// One character per motor, motor 1 first, so ticked motors 2 and 5 read ".x..x...". A failed
// comparison then shows all eight boxes at once.
QString Ticks(const TfraCalibrateESCStart& f)
{
    QString s;
    for (int n = 1; n <= 8; ++n)
        s += f.cbxMotor(n)->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
    return s;
}

QString Enabled(const TfraCalibrateESCStart& f)
{
    QString s;
    for (int n = 1; n <= 8; ++n)
        s += f.cbxMotor(n)->isEnabled() ? QLatin1Char('e') : QLatin1Char('-');
    return s;
}

// Only the offered motors can be ticked and start ticked; the minimum stays
// at or below 1520 and the maximum at or above 1480, whatever is typed.
TEST_F(CalibrateESCStart, InitOffersTheGivenMotorsAndBoundsBothBoxes)
{
    const int maxThrottle = TTorvan().GetParameterMax(Eep_Pgm_Max_Throttle_ID);
    // The checks below need a limit above 1520, so that 1480 to the limit is a real range and 1300
    // is pulled up to 1480.
    ASSERT_GT(maxThrottle, 1520);
    struct {
        TEnabledMotors Motors;
        int Min, Max;
        const char* Ticks;
        const char* Enabled;
    } const cases[] = {
        {{}, 1000, 2000, "........", "--------"},
        {{2, 5}, 1000, 2000, ".x..x...", "-e--e---"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 1070, 1860, "xxxxxxxx", "eeeeeeee"},
        {{8}, 1100, 1900, ".......x", "-------e"},
    };
    for (const auto& c : cases) {
        // Init takes non-const pointers, so each row is copied. The copies are declared before the
        // frame and therefore outlive it.
        TEnabledMotors motors = c.Motors;
        int min = c.Min, max = c.Max;
        TfraCalibrateESCStart f;
        // Boxes left ticked from an earlier use are cleared.
        f.cbxMotor(3)->setChecked(true);
        ASSERT_TRUE(f.Init(&motors, &min, &max));
        EXPECT_EQ(Ticks(f), QLatin1String(c.Ticks)) << c.Min;
        EXPECT_EQ(Enabled(f), QLatin1String(c.Enabled)) << c.Min;
        EXPECT_EQ(f.sedCalToMinPPM->minimum(), c.Min);
        EXPECT_EQ(f.sedCalToMinPPM->maximum(), 1520);
        EXPECT_EQ(f.sedCalToMinPPM->value(), c.Min);
        EXPECT_EQ(f.sedCalToMaxPPM->minimum(), 1480);
        EXPECT_EQ(f.sedCalToMaxPPM->maximum(), maxThrottle);
        // A spin box caps its value at its maximum: with a limit of 1900, a proposed 2000 would
        // show as 1900.
        EXPECT_EQ(f.sedCalToMaxPPM->value(), std::min(c.Max, maxThrottle));

        // setValue clamps instead of rejecting, so 1600 becomes 1520 and 1300 becomes 1480. Each
        // box is bounded on its own, not by the other's value.
        f.sedCalToMinPPM->setValue(1600);
        f.sedCalToMaxPPM->setValue(1300);
        EXPECT_EQ(f.sedCalToMinPPM->value(), 1520);
        EXPECT_EQ(f.sedCalToMaxPPM->value(), 1480);
        f.sedCalToMaxPPM->setValue(maxThrottle + 100);
        EXPECT_EQ(f.sedCalToMaxPPM->value(), maxThrottle);
    }
}

// OK hands back the ticked motors in ascending order and both values; every
// other ending chooses no motor and leaves the values alone.
TEST_F(CalibrateESCStart, OnlyOkHandsBackTheChosenMotorsAndValues)
{
    struct {
        const char* Name;
        TEnabledMotors Offered;
        std::function<void(QWidget*)> End;
        int Result;
        TEnabledMotors Chosen;
        int Min, Max;
    } const cases[] = {
        {"OK", {1, 3, 4, 7}, [](QWidget* m) { ClickButton(m, QStringLiteral("OK")); }, 1, {1, 4, 7}, 1050, 1950},
        {"OK with no motor offered", {}, [](QWidget* m) { ClickButton(m, QStringLiteral("OK")); }, 1, {}, 1050,
         1950},
        {"Cancel", {1, 3, 4, 7}, [](QWidget* m) { ClickButton(m, QStringLiteral("Cancel")); }, 2, {}, 1000, 2000},
        {"close control", {1, 3, 4, 7}, [](QWidget* m) { m->close(); }, 2, {}, 1000, 2000},
        {"Escape", {1, 3, 4, 7}, [](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); }, 2, {}, 1000, 2000},
    };
    for (const auto& c : cases) {
        TEnabledMotors motors = c.Offered;
        // These differ from the 1050 and 1950 entered below, so values written back by a cancelled
        // dialog would be noticed.
        int min = 1000, max = 2000;
        QString caption;
        QStringList texts;
        OnNextModal([&](QWidget* modal) {
            auto* f = modal->findChild<TfraCalibrateESCStart*>();
            ASSERT_NE(f, nullptr);
            caption = modal->windowTitle();
            texts = {f->lblCalToMinPPM->text(), f->lblCalToMaxPPM->text(), f->grpMotors->title(),
                     f->btnOK->text(),          f->btnCancel->text(),      f->bntSaveScreenshot->text()};
            // The user unticks motor 3 and tries motor 6, which was not offered.
            QTest::mouseClick(f->cbxMotor(3), Qt::LeftButton);
            // A disabled box ignores the click. From {1, 3, 4, 7}, unticking 3 leaves {1, 4, 7};
            // with nothing offered, both clicks change nothing.
            QTest::mouseClick(f->cbxMotor(6), Qt::LeftButton);
            f->sedCalToMinPPM->setValue(1050);
            f->sedCalToMaxPPM->setValue(1950);
            // Ending comes last, so Cancel, close and Escape each have real edits to discard.
            c.End(modal);
        });
        EXPECT_EQ(ShowCalibrateESCStart(motors, min, max), c.Result) << c.Name;
        EXPECT_EQ(motors, c.Chosen) << c.Name;
        EXPECT_EQ(min, c.Min) << c.Name;
        EXPECT_EQ(max, c.Max) << c.Name;
        EXPECT_EQ(caption, QStringLiteral("Calibrate ESC")) << c.Name;
        EXPECT_EQ(texts, (QStringList{"Calibrate To Minimum:", "Calibrate To Maximum:", "Apply to Motors", "OK",
                                      "Cancel", "<"}))
            << c.Name;
    }
}

TEST_F(CalibrateESCStart, ScreenshotButtonSavesTheWindowUnderTheFramesName)
{
    TTestFolders folders;
    const QString shot = folders.DocumentsDir() + QStringLiteral("/calibrate.png");
    // The file answer has to be queued before the click that asks for it.
    TestUi().QueueFile(shot);
    QString proposed;
    OnNextModal([&](QWidget* modal) {
        auto* f = modal->findChild<TfraCalibrateESCStart*>();
        ASSERT_NE(f, nullptr);
        QTest::mouseClick(f->bntSaveScreenshot, Qt::LeftButton);
        for (const TUiCall& call : TestUi().Calls())
            if (call.kind == TUiCall::SaveFile)
                proposed = call.File.FileName;
        // Saving leaves the dialog open, so it still has to be ended, which gives the result 2
        // below.
        ClickButton(modal, QStringLiteral("Cancel"));
    });
    TEnabledMotors motors{1};
    int min = 1000, max = 2000;
    EXPECT_EQ(ShowCalibrateESCStart(motors, min, max), 2);
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("Calibrate_ESC"))) << proposed.toStdString();
    // QFileInfo reports size 0 for a missing file too, so this covers both a missing and an empty
    // screenshot.
    EXPECT_GT(QFileInfo(shot).size(), 0);
}

} // namespace
