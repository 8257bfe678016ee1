// A fresh install on a real X server (Xvfb, the xcb platform): no hex
// library beside the program and no update server in [WebService]. A user's
// own hex file is flashed into the flight-controller emulator's ESC through
// the window, from the firmware folder on the flash page and from anywhere
// through the flash assistant's file dialog; a configured server that cannot
// be reached stops the flash before anything is written. The window's
// buttons get real clicks. Runs only on xcb; ctest starts it under xvfb-run
// (tests/CMakeLists.txt).

#include "../core/DialogTestDriver.h"
#include "FrameESCFlash.h"
#include "FrameFlashAssistant.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "MsgLog.h"
#include "LogText.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

constexpr int SetupAt = 0x7C00;  // settings section of the fixture's 32k ESCs
const QString sHexName = QStringLiteral("FIXTURE_ESC_32K_Multi_32_8.hex");
const QString sSkipped = QStringLiteral("Update check skipped: no update server is configured.");

QByteArray App(const QByteArray& flash)
{
    return flash.mid(0x2000, SetupAt - 0x2000);
}

bool FlashChanged(TSimRig& rig)
{
    for (const QString& op : rig.Journal().DeviceOps(0))
        if (op.startsWith(QLatin1String("erase")) || op.startsWith(QLatin1String("write")))
            return true;
    return false;
}

// The tool button that shows action a.
QToolButton* ActionButton(QWidget* parent, QAction* a)
{
    for (QToolButton* b : parent->findChildren<QToolButton*>())
        if (b->defaultAction() == a)
            return b;
    ADD_FAILURE() << "no button for " << a->text().toStdString();
    return nullptr;
}

class FreshInstallXvfb : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || !RealInputAvailable())
            GTEST_SKIP() << "needs the xcb platform with XTest (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        TMainWindowFixture::SetUp();
        // A fresh program folder: no hex library, no update or firmware server.
        ASSERT_FALSE(QFileInfo::exists(AppDir + QStringLiteral("Torvan32Hex.dll")));
        MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::StatusServerBase, QString());
        MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::HexServerBase, QString());
        // The log on, so that what the flash check did can be read.
        MainIni->WriteBool(QStringLiteral("Log"), QStringLiteral("LogOn"), true);
        EnableLog();
        LogClear();
        TestUi().Clear();

        // The user's firmware: revision 32.8 for the ESC's layout, which runs 32.7.
        TBlockParams image;
        image.Name = "";
        TSimEscConfig config = SimEscConfig(image, false);
        config.SetupSection = SettingsFixtures::MakePlainBlock(image);
        Image = WindowFirmwareImage(config, 11);
    }

    void WriteUserHex(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(SaveHexFile(Image, 0x08000000, path, false)) << path.toStdString();
    }

    // The emulator's ESC (32.7), the window shown and connected with a click.
    void Open()
    {
        Rig = std::make_unique<TWindowRig>(TWindowRig::FlightCtrl, 1);
        TBlockParams esc;
        esc.Sub = 70;
        esc.LayoutRev = 44;
        esc.Name = "ESC 1";
        Rig->Rig->Esc(0).Load(SetupAt, SettingsFixtures::MakePlainBlock(esc));
        W = NewWindow();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get(), 5000));
        W->act_M_Torvan32_TVB_CF_Intf->trigger();
        PickPort(*W, *Rig);
        ASSERT_FALSE(HasFatalFailure());
        RealClick(W->btnConnect);
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->Fifm->InterfaceConnected(); }, 5000));
        QObject::connect(W->Fifm, &TTorvanInterfaceManager::OnUpdateLastResultMsg,
                         [this](const QString& t) { Results << t; });
    }

    void ClickTab(int tab)
    {
        QTabBar* bar = W->pgcMain->tabBar();
        RealClick(bar, Qt::LeftButton, bar->tabRect(tab).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->pgcMain->currentIndex() == tab; }, 2000));
    }

    // The flash tab with the ESC found by the Check button.
    TfraESCFlash* OpenFlashPage()
    {
        ClickTab(tabESCFlash);
        TfraESCFlash* p = W->fraESCFlash1;
        RealClick(W->btnCheckMultiESC);
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->FMaxESCNumToCheck == 1 && W->FControlsEnabled; }, 10000));
        return p;
    }

    // Clicks the page's button for a and waits until the run of the one
    // ESC has ended, which must succeed.
    void RunOnPage(TfraESCFlash* p, QAction* a)
    {
        p->LastSuccessCount = p->LastErrorCount = 0;
        Results.clear();
        Rig->Rig->Journal().Clear();
        RealClick(ActionButton(p->pnlBottom, a));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return p->LastSuccessCount + p->LastErrorCount > 0 && W->FControlsEnabled; }, 30000));
        EXPECT_EQ(p->LastSuccessCount, 1);
        EXPECT_EQ(p->LastErrorCount, 0);
    }

    bool Said(const QString& start) const
    {
        return std::any_of(Results.begin(), Results.end(), [&](const QString& r) { return r.startsWith(start); });
    }

    QByteArray Image;
    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
    QStringList Results;
};

TEST_F(FreshInstallXvfb, AHexFileInTheFirmwareFolderIsListedFlashedAndVerifiedOnTheFlashPage)
{
    WriteUserHex(Torvan32HexFilesDir + QStringLiteral("downloads/") + sHexName);
    Open();
    ASSERT_FALSE(HasFatalFailure());
    TfraESCFlash* p = OpenFlashPage();
    ASSERT_FALSE(HasFatalFailure());

    // The row offers the user's file, chosen and ticked.
    TESCFlashRec& row = p->FFlashESCAr[1];
    ASSERT_EQ(row.FlashTo->count(), 1);
    EXPECT_EQ(row.FlashTo->itemText(0), QStringLiteral("32.8 (ext. file)"));
    EXPECT_EQ(row.FlashTo->currentIndex(), 0);
    EXPECT_TRUE(row.CheckFlash->isChecked());
    EXPECT_TRUE(row.CurrentESC->text().startsWith(QStringLiteral("FIXTURE_ESC_32K Rev 32.7")))
        << row.CurrentESC->text().toStdString();
    ASSERT_TRUE(p->actFlashSelectedESC->isEnabled());

    RunOnPage(p, p->actFlashSelectedESC);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Said(QStringLiteral("ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully"))) << Results.join('|').toStdString();
    EXPECT_TRUE(FlashChanged(*Rig->Rig));
    EXPECT_EQ(App(Rig->Rig->Esc(0).Flash()), App(Image));
    EXPECT_TRUE(LogText().contains(sSkipped)) << LogText().toStdString();
    // The ESC runs the file's revision now.
    TTorvan flashed;
    ASSERT_EQ(flashed.ReadSetupFromBinString(Rig->Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
    EXPECT_EQ(flashed.GetFirmwareRevStr(), QStringLiteral("32.8"));

    // Verify against the same file.
    ASSERT_TRUE(p->FFlashESCAr[1].CheckFlash->isChecked());
    RunOnPage(p, p->actVerifySelectedESC);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Said(QStringLiteral("ESC#1: Verified \"FIXTURE_ESC_32K\""))) << Results.join('|').toStdString();
    EXPECT_FALSE(FlashChanged(*Rig->Rig));
}

TEST_F(FreshInstallXvfb, AHexFileChosenThroughTheAssistantsFileDialogIsFlashed)
{
    // Anywhere but the firmware folder: the catalogue stays empty.
    const QString path = Folders.DocumentsDir() + QStringLiteral("Downloads/") + sHexName;
    WriteUserHex(path);
    Open();
    ASSERT_FALSE(HasFatalFailure());
    RealClick(W->btnReadSetup);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return W->Fifm->TorvanWork().GetReadSettingResult() == _SetupReadSuccess && W->FControlsEnabled; }, 10000));

    // The real assistant: its empty list tells the way to a file, and a
    // click on that button opens the file dialog (the scripted one).
    bool assistantShown = false;
    TestUi().QueueFlashAssistant([&](TFlashAssistantView& view) {
        OnNextModal([&](QWidget* modal) {
            assistantShown = true;
            auto* f = modal->findChild<TfraFlashAssistant*>();
            ASSERT_NE(f, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(modal, 5000));
            EXPECT_EQ(f->lbBuildInHexFiles->count(), 0);
            const QLabel* empty = f->findChild<QLabel*>(QStringLiteral("lblEmptyList"));
            EXPECT_TRUE(empty && empty->isVisible());
            EXPECT_TRUE(empty && empty->text().contains(QStringLiteral("\"Open Hex File...\"")));
            EXPECT_EQ(f->btnIgnore->text(), QStringLiteral("Open Hex File..."));
            RealClick(f->btnIgnore);
        });
        return ShowFlashAssistantDialog(view);
    });
    TestUi().QueueFile(path);
    TestUi().SetConfirmFlashDefault(true);
    Rig->Rig->Journal().Clear();
    RealClick(W->btnFlash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Said(QStringLiteral("ESC#1: Flashed")) && W->FControlsEnabled; }, 30000))
        << Results.join('|').toStdString() << " | " << TestUi().MessageTexts().join('|').toStdString();
    EXPECT_TRUE(assistantShown);
    EXPECT_TRUE(LogText().contains(sSkipped)) << LogText().toStdString();

    // The file dialog opened in the firmware folder with the proposed name;
    // the chosen file's folder is kept for the next time.
    QList<TFileDialogRequest> files;
    for (const TUiCall& c : TestUi().Calls())
        if (c.kind == TUiCall::OpenFile)
            files << c.File;
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].InitialDir, Torvan32HexFilesDir);
    EXPECT_EQ(files[0].FileName, QStringLiteral("FIXTURE_ESC_32K_Multi_32_*.hex"));
    EXPECT_EQ(MainIni->FlashTorvanDir(), QFileInfo(path).absolutePath() + QLatin1Char('/'));
    ASSERT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
    EXPECT_EQ(TestUi().ConfirmFlashCalls()[0].FlashToDetail, QStringLiteral("(") + path + QStringLiteral(")"));

    EXPECT_TRUE(FlashChanged(*Rig->Rig));
    EXPECT_EQ(App(Rig->Rig->Esc(0).Flash()), App(Image));
}

TEST_F(FreshInstallXvfb, AnUnreachableUpdateServerStopsTheFlashAndNamesTheSettingsSection)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::StatusServerBase,
                         QStringLiteral("https://127.0.0.1:%1/").arg(port));
    WriteUserHex(Torvan32HexFilesDir + sHexName);
    Open();
    ASSERT_FALSE(HasFatalFailure());
    TfraESCFlash* p = OpenFlashPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(p->actFlashSelectedESC->isEnabled());
    const QString section = QStringLiteral("Check the addresses in the section [WebService] of ") + MainIni->FileName();
    const auto expectStopped = [&](const char* road) {
        SCOPED_TRACE(road);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !TestUi().MessageTexts().isEmpty() && W->FControlsEnabled; }, 30000));
        const QStringList msgs = TestUi().MessageTexts();
        ASSERT_EQ(msgs.size(), 1) << msgs.join('|').toStdString();
        EXPECT_TRUE(msgs[0].startsWith(QStringLiteral("Following Message received:\nUnable to establish server connection!")))
            << msgs[0].toStdString();
        EXPECT_TRUE(msgs[0].contains(section)) << msgs[0].toStdString();
        EXPECT_TRUE(msgs[0].contains(QStringLiteral("Not flashed: the update check before flashing did not pass.")))
            << msgs[0].toStdString();
        EXPECT_FALSE(FlashChanged(*Rig->Rig)) << Rig->Rig->Journal().DeviceOps(0).join('|').toStdString();
        EXPECT_EQ(Rig->Rig->Journal().DeviceOps(0).filter(QStringLiteral("erase")).size(), 0);
    };

    // The flash page.
    TestUi().Clear();
    Rig->Rig->Journal().Clear();
    RealClick(ActionButton(p->pnlBottom, p->actFlashSelectedESC));
    expectStopped("flash page");
    EXPECT_EQ(p->LastSuccessCount + p->LastErrorCount, 0);

    // The Flash button: stopped before the assistant.
    ClickTab(tabESCSetup);
    TestUi().Clear();
    Rig->Rig->Journal().Clear();
    RealClick(W->btnFlash);
    expectStopped("Flash button");
    for (const TUiCall& c : TestUi().Calls())
        EXPECT_NE(c.kind, TUiCall::FlashAssistant);
    EXPECT_FALSE(Said(QStringLiteral("ESC#1: Flashed")));
}

} // namespace
