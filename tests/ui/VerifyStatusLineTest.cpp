// The window's status line after a click on Verify, headless: it tells what
// the verify came to, not what the read of the ESC after it found.

#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using VerifyStatusLine = TMainWindowFixture;

TEST_F(VerifyStatusLine, AfterAClickOnVerifyTheStatusLineTellsTheVerifysResult)
{
    const TSimEscConfig esc = WindowEscConfig(1);
    const QByteArray image = WindowFirmwareImage(esc, 5);
    WriteWindowHexLibrary(image);
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    // The ESC's application differs from the image in one byte.
    QByteArray app = image.mid(0x2000, 0x7C00 - 0x2000);
    app[700] = char(app[700] ^ 0x01);
    rig.Rig->Esc(0).Load(0x2000, app);

    auto w = ShowFlightCtrlWindow();
    PickPort(*w, rig);
    QTest::mouseClick(w->btnConnect, Qt::LeftButton);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());
    QTest::mouseClick(w->btnReadSetup, Qt::LeftButton);
    ASSERT_EQ(w->lblStatusBar->text(), QStringLiteral("ESC#1 setup read successfully"));

    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    QTest::mouseClick(w->btnVerify, Qt::LeftButton);
    EXPECT_TRUE(w->FControlsEnabled);
    // The line joins the verify's lines with commas.
    const QString shown = w->lblStatusBar->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ESC#1: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex "
                                                  "file failed in \\d+\\.\\d\\d s\\.,Target verification failed!$"))
                    .match(shown)
                    .hasMatch())
        << shown.toStdString() << "\nboxes: " << TestUi().MessageTexts().join("|").toStdString();
    // The verify's own report said the same.
    EXPECT_TRUE(TestUi().MessageTexts().contains(w->Fifm->LastResultMsg()))
        << TestUi().MessageTexts().join("|").toStdString();
    // The setup page shows the ESC as read after the verify.
    EXPECT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(w->Fifm->TorvanWork().Get_Eep_Name(), QStringLiteral("ESC 1"));
}

} // namespace
