// The real window on a real X server (Xvfb, the xcb platform): a user's
// session from choosing the interface to disconnecting, against the
// flight-controller emulator with four ESCs on a pseudo-terminal. Runs only
// on xcb; ctest starts it under xvfb-run (tests/CMakeLists.txt).

#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "HttpsTestServer.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using MainWindowXvfb = TXvfbWindowFixture;

TEST_F(MainWindowXvfb, ConnectReadScreenshotWriteFlashVerifyAndDisconnectFourEscsThroughTheFlightController)
{
    // The image to flash in the program's hex library, and the web service
    // that the update check before a flash asks.
    SettingsFixtures::TBlockParams imageBlock;
    imageBlock.Name = "";
    TSimEscConfig imageEsc = WindowEscConfig(1);
    imageEsc.SetupSection = SettingsFixtures::MakePlainBlock(imageBlock);
    const QByteArray image = WindowFirmwareImage(imageEsc, 7);
    WriteWindowHexLibrary(image);
    const auto server = StartUpdateServer();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);

    TWindowRig rig(TWindowRig::FlightCtrl, 4);
    auto w = NewWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));

    // The flight controller as interface, the emulator's port.
    w->act_M_Torvan32_TVB_CF_Intf->trigger();
    ASSERT_TRUE(w->act_M_Torvan32_TVB_CF_Intf->isChecked());
    QTest::mouseClick(w->btnComPorts, Qt::LeftButton);
    ASSERT_TRUE(w->cbxComPorts->PopupShown());
    const int index = w->cbxComPorts->findText(rig.Rig->PortPath());
    ASSERT_GE(index, 0);
    w->cbxComPorts->setCurrentIndex(index);
    w->cbxComPorts->hidePopup();
    ASSERT_EQ(w->Fifm->Port(), rig.PortName());

    // Connect.
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(w->actConnect->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" @") + rig.PortName() + QStringLiteral("]")));

    // Read: the four ESCs are found and the master's settings are shown.
    QTest::mouseClick(w->btnReadSetup, Qt::LeftButton);
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.GetESCTargetsCount(), 4);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m.ESCs_stored()[i].TargetFound);
        EXPECT_EQ(m.Torvan_stored()[i].GetReadSettingResult(), _SetupReadSuccess);
        EXPECT_TRUE(w->FESC_Buttons[size_t(i)]->isVisible());
    }
    EXPECT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_TRUE(w->actWriteSetup->isEnabled());
    EXPECT_TRUE(w->grb_MultipleESC->isVisible());

    // The window's own screenshot, after the read.
    const QString shot = Folders.DocumentsDir() + QStringLiteral("after-read.png");
    TestUi().QueueFile(shot);
    w->actScreenshot->trigger();
    QImageReader reader(shot);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage picture = reader.read();
    ASSERT_FALSE(picture.isNull()) << reader.errorString().toStdString();
    EXPECT_GE(picture.width(), w->width());
    EXPECT_GE(picture.height(), w->height());
    EXPECT_GT(QFileInfo(shot).size(), 0);
    const QStringList shotTitles = [&] {
        QStringList names;
        for (const TUiCall& c : TestUi().Calls())
            if (c.kind == TUiCall::SaveFile)
                names << c.File.FileName;
        return names;
    }();
    EXPECT_EQ(shotTitles, QStringList{QStringLiteral("TorvanSuite32xmESC Setup")});

    // A changed value in the setup, written to every selected ESC (the
    // minimum throttle is one of the Sync groups).
    TTorvan& work = m.TorvanWork();
    const uint16_t throttle = work.GetParameterValue(Eep_Pgm_Min_Throttle_ID);
    const uint16_t newThrottle = work.IsParameterValueInRange(Eep_Pgm_Min_Throttle_ID, uint16_t(throttle + 3))
                                     ? uint16_t(throttle + 3)
                                     : uint16_t(throttle - 3);
    ASSERT_TRUE(work.SetParameterValue(Eep_Pgm_Min_Throttle_ID, newThrottle));
    QTest::mouseClick(w->btnWriteSetup, Qt::LeftButton);
    EXPECT_TRUE(w->FControlsEnabled);

    // Flash ESC 2 alone (a right click selects only it), then verify it.
    QTest::mouseClick(w->FESC_Buttons[2], Qt::RightButton);
    ASSERT_EQ(m.GetSelectedESCCount(), 1);
    ASSERT_TRUE(m.ESCs_stored()[2].Selected);
    QStringList results;
    QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& t) { results << t; });
    QTest::mouseClick(w->btnFlash, Qt::LeftButton);
    EXPECT_TRUE(w->FControlsEnabled);
    ASSERT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
    EXPECT_TRUE(TestUi().ConfirmFlashCalls()[0].ConfirmFlashMsg.contains(QStringLiteral("ESC#2")));
    auto said = [&](const QString& start, const QString& part = QString()) {
        return std::any_of(results.begin(), results.end(),
                           [&](const QString& r) { return r.startsWith(start) && r.contains(part); });
    };
    EXPECT_TRUE(said(QStringLiteral("ESC#2: Flashed \"FIXTURE_ESC_32K\" successfully"))) << results.join('|').toStdString();
    // The flash ends with a rescan, which selects anew.
    QTest::mouseClick(w->FESC_Buttons[2], Qt::RightButton);
    ASSERT_EQ(m.GetSelectedESCCount(), 1);
    results.clear();
    QTest::mouseClick(w->btnVerify, Qt::LeftButton);
    EXPECT_TRUE(w->FControlsEnabled);
    EXPECT_TRUE(said(QStringLiteral("ESC#2: Verified \"FIXTURE_ESC_32K\""), QStringLiteral("No differences found.")))
        << results.join('|').toStdString();

    // Disconnect.
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    EXPECT_FALSE(m.InterfaceConnected());
    EXPECT_EQ(w->actConnect->text(), QStringLiteral("Connect"));
    // The emulator's ESC 2 ends with the image, the others with the written value.
    const TSimEsc& flashed = rig.Rig->Esc(1);
    const int setupStart = int(flashed.SetupStart());
    EXPECT_EQ(flashed.Flash().mid(0x2000, setupStart - 0x2000), image.mid(0x2000, setupStart - 0x2000));
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i + 1);
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(rig.Rig->Esc(i).SetupSection(), false), _SetupReadSuccess);
        EXPECT_EQ(t.GetParameterValue(Eep_Pgm_Min_Throttle_ID), newThrottle);
    }
}

} // namespace
