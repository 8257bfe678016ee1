// The small screenshot button "<" of every dialog and page that has one,
// under the program's own style: made by the one maker (its mark, its name
// for screen readers), what it draws, compared with a "<" drawn by hand into
// the same button, and the screenshot a click on it saves.

#include "FrameAlternateSpeedTest.h"
#include "FrameCalibrateESCStart.h"
#include "FrameDlgConfirmFlash.h"
#include "FrameErasePage.h"
#include "FrameFlashAssistant.h"
#include "FrameMemoView.h"
#include "FrameFCThrottleLinearity.h"
#include "FrameFcRpmNoiseTest.h"
#include "FrameMusicEditorAll.h"
#include "FrameMusicSelect.h"
#include "MainIniStorage.h"
#include "ScreenshotButton.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WidgetUiService.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Where image differs from background, and how many pixels do.
QRect Ink(const QImage& image, const QImage& background, int& count)
{
    const QImage a = image.convertToFormat(QImage::Format_ARGB32);
    const QImage b = background.convertToFormat(QImage::Format_ARGB32);
    QRect box;
    // Reset here, so whatever the caller's variable held before does not matter.
    count = 0;
    // Bounded by the smaller image in both directions, so images of different sizes are compared
    // only where they overlap.
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The differences of the three colour channels are summed and alpha is ignored. A grey
            // of 200 against 230 gives 3 * 30 = 90 and does not count, while 200 against 231 gives
            // 93 and does, which leaves out the faint edges of smoothed text.
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 90) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    return box;
}

class ScreenshotButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The style the program applies at start.
        TMainIniFile ini(Folders.AppDir() + QStringLiteral("/style.ini"));
        ini.ReadStyle();
        // Without a style sheet the checks would measure the platform's default look instead of
        // the program's.
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
    }
    // The style sheet belongs to the application, not to a widget, so it would otherwise carry
    // over into later tests.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    TTestFolders Folders;
};

TEST_F(ScreenshotButton, IsMadeByTheMakerDrawsALessThanSignAndSavesTheWindow)
{
    struct TCase {
        const char* What;
        // A function rather than a ready widget, so each frame is built only when its turn in the
        // loop comes.
        std::function<QWidget*()> Make;
        // The object name findChild looks for. It must match exactly, and the two music frames
        // spell it differently from the others.
        const char* Button;
    };
    const TCase cases[] = {
        {"RPM noise test", [] { return new TfraFcRpmNoise; }, "bntSaveScreenshot"},
        {"throttle linearity test", [] { return new TfraFCThrottleLinearity; }, "bntSaveScreenshot"},
        {"alternate speed test", [] { return new TfraAlternateSpeedTest; }, "bntSaveScreenshot"},
        {"ESC calibration start", [] { return new TfraCalibrateESCStart; }, "bntSaveScreenshot"},
        {"music editor", [] { return new TfraMusicEditorAll; }, "btnSaveScreenShot"},
        {"music section picker", [] { return new TfraMusicSelect; }, "btnSaveScreenShot"},
        {"flash confirmation", [] { return new TfraConfirmFlash; }, "bntSaveScreenshot"},
        {"flash assistant", [] { return new TfraFlashAssistant; }, "bntSaveScreenshot"},
        {"memory view", [] { return new TfraMemoView; }, "bntSaveScreenshot"},
        {"erase pages", [] { return new TfraErasePage; }, "bntSaveScreenshot"},
        {"progress panel", [] { return new TfraInfo; }, "bntSaveScreenshot"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // In a window of its own, as a dialog hosts it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* frame = c.Make();
        // The layout makes the window the frame's parent, so the frame is destroyed with the
        // window at the end of the turn.
        layout->addWidget(frame);
        window.show();
        auto* button = frame->findChild<QPushButton*>(QLatin1String(c.Button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("<"));
        EXPECT_TRUE(button->property(ScreenshotButtonProperty).toBool());
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Save screenshot"));
        EXPECT_FALSE(button->toolTip().isEmpty());

        const QImage drawn = button->grab().toImage();
        // A grab without text gives the button's own border and background, so that only the sign
        // is left when Ink compares the two.
        button->setText(QString());
        const QImage blank = button->grab().toImage();
        button->setText(QStringLiteral("<"));
        // The same sign drawn into the middle of the empty button.
        QImage wanted = blank.copy();
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&wanted);
            p.setFont(button->font());
            p.setPen(button->palette().color(QPalette::ButtonText));
            p.drawText(QRect(QPoint(0, 0), button->size()), Qt::AlignCenter, QStringLiteral("<"));
        }
        int gotCount = 0, wantCount = 0;
        const QRect got = Ink(drawn, blank, gotCount);
        const QRect want = Ink(wanted, blank, wantCount);
        // Guards the comparisons below: if the hand-drawn sign left next to no ink, a button that
        // draws nothing could pass them.
        ASSERT_GT(wantCount, 6);
        EXPECT_NEAR(got.width(), want.width(), 1);
        EXPECT_NEAR(got.height(), want.height(), 1);
        EXPECT_NEAR(got.center().x(), want.center().x(), 2);
        EXPECT_NEAR(got.center().y(), want.center().y(), 2);
        // Integer division sets the tolerance: 20 wanted pixels allow 6 either way, so 14 to 26
        // pass.
        EXPECT_NEAR(gotCount, wantCount, wantCount / 3);

        const QString file = Folders.DocumentsDir() + QStringLiteral("shot.png");
        // Every case saves under the same name, so a picture left by the previous case could pass
        // for this one's.
        QFile::remove(file);
        // Queued before the click, because the file name has to be waiting when the click's
        // handler asks for it.
        TestUi().QueueFile(file);
        QTest::mouseClick(button, Qt::LeftButton);
        // A missing or unreadable file loads as a null image of size 0 x 0, so this also fails
        // when nothing was saved. The size expected is that of the whole window, not of the frame
        // inside it.
        EXPECT_EQ(QImage(file).size(), window.size());
    }
}

} // namespace
