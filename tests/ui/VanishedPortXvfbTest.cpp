// A device unplugged in the middle of an operation, in the real window on a
// real X server with the program's own widget UI service: the emulator
// process (torvan-sim, a flight controller) is killed while "Writing Flash
// ..." runs and, in a second run, while the setups are read. The operation
// must end at once, its progress panel go, and one box on top of everything
// tell the user, while the program sits idle. Runs only on xcb; ctest starts
// it under xvfb-run (tests/CMakeLists.txt).

#include "FormModalDlg.h"
#include "CleanFlightInterface.h"
#include "HttpsTestServer.h"
#include "FrameMyMsgDlg.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "Torvan.h"
#include "TorvanSConst.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "WidgetUiService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char RemovedText[] = "removed from System!";

// The program's widget service; only the two flash dialogs, which are not
// what this test looks at, answer as a user who picks the image and says Yes.
class TFlashingWidgetUi : public TWidgetUiService {
public:
    bool ConfirmFlash(const TConfirmFlashRequest&) override { return true; }
    int ShowFlashAssistant(TFlashAssistantView& view) override { return AssistantOk()(view); }
};

// CPU time this process has used, in ms.
double ProcessCpuMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // utime and stime are the 12th and 13th fields after the command name.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return 0;
    return double(f[11].toLongLong() + f[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The text of a message box of the program (the own dialog or the
// framework's); null for any other window.
QString BoxText(QWidget* w)
{
    if (auto* box = qobject_cast<QMessageBox*>(w))
        return box->text();
    if (auto* dlg = qobject_cast<TfrmModalDlg*>(w))
        if (auto* frame = qobject_cast<TfraMyMsgDlg*>(dlg->Frame()))
            return frame->lblMsg->text();
    return QString();
}

QList<QWidget*> VisibleBoxes()
{
    QList<QWidget*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !BoxText(w).isNull())
            boxes << w;
    return boxes;
}

// What the user sees from the kill on. A timer looks at the screen while the
// operation runs (it lets events run while it works) and while the box waits.
struct TSeen {
    bool BoxShown = false;
    qint64 BoxAfterKillMs = -1;
    bool BoxActive = false;
    bool BoxModal = false;
    QStringList Before;          // boxes after the kill before it, or beside it
    QStringList After;           // boxes after it was closed, in turn, each answered with Return
    bool PanelOpenWithBox = true;
    bool BusyWithBox = true;
    double CpuShare = 1;         // of one core, while the box waits
    bool BoxClosed = false;
};

// Answers boxes as a user does, with Return, once they have the keyboard.
// A box the keyboard cannot reach fails the test and is closed, so that
// nothing ever waits for a person.
class TBoxAnswerer {
public:
    TBoxAnswerer()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
        FTimer.start(20);
    }
    int Answered = 0;
    QStringList Texts;

private:
    void Look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || BoxText(modal).isNull()) {
            FWaiting.invalidate();
            return;
        }
        if (modal == FAnswering)
            return; // the key is on its way
        if (!FWaiting.isValid())
            FWaiting.start();
        if (QApplication::activeWindow() == modal) {
            FAnswering = modal;
            ++Answered;
            Texts << BoxText(modal);
            RealKey(Qt::Key_Return);
        } else if (FWaiting.elapsed() > 3000) {
            ADD_FAILURE() << "a box the keyboard cannot reach: " << BoxText(modal).toStdString();
            modal->close();
        }
    }
    QTimer FTimer;
    QElapsedTimer FWaiting;
    QPointer<QWidget> FAnswering;
};

class VanishedPortXvfb : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        TMainWindowFixture::SetUp();
        SetUiService(&FUi);
    }
    void TearDown() override
    {
        SetUiService(&TestUi());
        TMainWindowFixture::TearDown();
    }

    // The window on the emulator's port, connected through its buttons.
    std::unique_ptr<TfrmTorvanSuiteMain> ConnectedWindow(const TSimProcess& sim)
    {
        auto w = WindowOnPort(sim);
        RealClick(w->btnConnect);
        EXPECT_TRUE(w->Fifm->InterfaceConnected());
        return w;
    }

    // Reads with the Read button and answers the scan's report.
    void ReadSetups(TfrmTorvanSuiteMain& w)
    {
        TBoxAnswerer answerer;
        RealClick(w.btnReadSetup);
        QElapsedTimer t;
        t.start();
        while ((answerer.Answered == 0 || !VisibleBoxes().isEmpty()) && t.elapsed() < 10000)
            QTest::qWait(20);
        EXPECT_EQ(answerer.Answered, 1) << answerer.Texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(VisibleBoxes().isEmpty());
    }

    // Clicks button and watches until the box about the removed port has
    // been looked at for a second and closed with Return. killWhen runs on
    // every look before the kill and may kill the emulator.
    TSeen RunUntilUnplugged(TfrmTorvanSuiteMain& w, QToolButton* button, TSimProcess& sim,
                            const std::function<void()>& killWhen)
    {
        TSeen seen;
        QPointer<QWidget> firstBox;
        bool firstClosed = false;
        QSet<QWidget*> handled;
        auto answerer = std::make_unique<TBoxAnswerer>();
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!sim.Killed) {
                killWhen();
                return;
            }
            if (seen.BoxShown && !firstClosed && (!firstBox || !firstBox->isVisible()))
                firstClosed = true;
            if (!firstClosed)
                answerer.reset(); // from the kill on, every box counts
            for (QWidget* box : VisibleBoxes()) {
                if (box == firstBox || handled.contains(box))
                    continue;
                const QString text = BoxText(box);
                if (!firstBox && text.contains(QLatin1String(RemovedText))) {
                    firstBox = box;
                    continue;
                }
                handled.insert(box);
                if (firstClosed) {
                    // Answered as a user does, once it has the keyboard.
                    seen.After << text;
                    if (!answerer)
                        answerer = std::make_unique<TBoxAnswerer>();
                } else {
                    seen.Before << text;
                    QTimer::singleShot(300, box, [box] { box->close(); });
                }
            }
            if (seen.BoxShown || !firstBox)
                return;
            QWidget* box = firstBox;
            seen.BoxShown = true;
            seen.BoxAfterKillMs = sim.KilledAt.elapsed();
            seen.PanelOpenWithBox = NonModalDlg() != nullptr || FUi.InfoPanel() != nullptr;
            seen.BusyWithBox = w.Fifm->Busy();
            look.stop();
            // The program alone while the box waits.
            const double cpu0 = ProcessCpuMs();
            QElapsedTimer wall;
            wall.start();
            QTimer::singleShot(1000, box, [&, box, cpu0, wall] {
                seen.CpuShare = (ProcessCpuMs() - cpu0) / double(wall.elapsed());
                seen.BoxActive = QApplication::activeWindow() == box;
                seen.BoxModal = QApplication::activeModalWidget() == box;
                for (QWidget* other : VisibleBoxes())
                    if (other != box)
                        seen.Before << BoxText(other);
                look.start();
                if (seen.BoxActive)
                    RealKey(Qt::Key_Return);
                else
                    box->close();
            });
        });
        look.start();
        RealClick(button);
        QElapsedTimer t;
        t.start();
        while (!(seen.BoxShown && VisibleBoxes().isEmpty()) && t.elapsed() < 10000)
            QTest::qWait(20);
        seen.BoxClosed = seen.BoxShown && (!firstBox || !firstBox->isVisible());
        // Whatever follows the box comes now or never.
        QTest::qWait(300);
        while (!VisibleBoxes().isEmpty() && t.elapsed() < 15000)
            QTest::qWait(20);
        look.stop();
        return seen;
    }

    void ExpectToldOnceOnTop(const TSeen& seen, TfrmTorvanSuiteMain& w)
    {
        ASSERT_TRUE(seen.BoxShown) << "no box about the removed port";
        EXPECT_LT(seen.BoxAfterKillMs, 3000);
        // Nothing stacked with it or opened before it; no second one after it.
        EXPECT_TRUE(seen.Before.isEmpty()) << seen.Before.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(seen.After.filter(QLatin1String(RemovedText)).isEmpty()) << seen.After.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(seen.BoxActive);
        EXPECT_TRUE(seen.BoxModal);
        EXPECT_FALSE(seen.PanelOpenWithBox);
        EXPECT_FALSE(seen.BusyWithBox);
        EXPECT_LT(seen.CpuShare, 0.05) << seen.CpuShare * 100 << " % of a core while the box waits";
        EXPECT_TRUE(seen.BoxClosed);
        EXPECT_FALSE(w.Fifm->InterfaceConnected());
        EXPECT_TRUE(w.FControlsEnabled);
    }

    TFlashingWidgetUi FUi;
};

TEST_F(VanishedPortXvfb, UnpluggedWhileWritingFlashEndsTheFlashAndTellsOnceOnTop)
{
    TSimProcess sim(1);
    // The image in the program's hex library: an application of 6000 bytes,
    // written in blocks of 256.
    const TSimEscConfig esc = SimEscConfig();
    WriteWindowHexLibrary(WindowFirmwareImage(WindowEscConfig(1), 7));
    // The update check before a flash asks the program's web service.
    const auto server = StartUpdateServer();
    auto w = ConnectedWindow(sim);
    ASSERT_FALSE(HasFatalFailure());
    // The ESC's settings first, as a user reads them before a flash.
    ReadSetups(*w);
    ASSERT_EQ(w->Fifm->GetESCTargetsCount(), 1);

    const TSeen seen = RunUntilUnplugged(*w, w->btnFlash, sim, [&] {
        TfraInfo* panel = FUi.InfoPanel();
        if (panel && panel->isVisible() && panel->Info() == QStringLiteral("Writing Flash ...") && panel->Progress() > 0)
            sim.Kill();
    });
    ASSERT_TRUE(sim.Killed) << "the flash never got to writing";
    ExpectToldOnceOnTop(seen, *w);
    // Then, alone, what the user must do about the half-written ESC.
    ASSERT_EQ(seen.After.size(), 1) << seen.After.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(seen.After[0].startsWith(QStringLiteral("ESC Flash Failed!\nThis means: the ESC will no longer be identified")))
        << seen.After[0].toStdString();

    // The ESC is left marked as a failed flash. (The file may lag the last
    // write or two: the emulator died without saving them.)
    const QByteArray flash = sim.Flash();
    ASSERT_EQ(flash.size(), esc.FlashSize);
    TTorvan left;
    left.ReadSetupFromBinString(flash.mid(SetupSectionStart(false), 256), false);
    EXPECT_TRUE(left.IsFlashFailed()) << sim.Ops().toStdString();
}

TEST_F(VanishedPortXvfb, UnpluggedWhileReadingEndsTheReadAndTellsOnceOnTop)
{
    TSimProcess sim(4);
    auto w = ConnectedWindow(sim);
    ASSERT_FALSE(HasFatalFailure());
    // Unplugged once the first ESC's settings have been read.
    sim.KillOnOp(QStringLiteral("esc0 read"));
    const TSeen seen = RunUntilUnplugged(*w, w->btnReadSetup, sim, [] {});
    ASSERT_TRUE(sim.Killed) << "the read never started";
    ExpectToldOnceOnTop(seen, *w);
    // No report of a scan cut short, no revision that was never read.
    EXPECT_TRUE(seen.After.isEmpty()) << seen.After.join(QStringLiteral(" | ")).toStdString();
    // Killed in the middle: the last ESC was never read.
    EXPECT_FALSE(sim.Ops().contains(QStringLiteral("esc3 read"))) << sim.Ops().toStdString();
}

// Unplugged while Read Setup connects: a second and a half in, the flight
// controller has gone into pass-through and the program waits for its ESCs.
TEST_F(VanishedPortXvfb, UnpluggedWhileReadSetupConnectsEndsItAndTellsOnceOnTop)
{
    TSimProcess sim(4);
    auto w = WindowOnPort(sim);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(w->Fifm->InterfaceConnected());
    // The wait as the program has it, not the test windows' short one.
    w->Fifm->SetExtendedWaitTimeOnFCconnect(5000);
    sim.KillAfter(1500);
    const TSeen seen = RunUntilUnplugged(*w, w->btnReadSetup, sim, [] {});
    ASSERT_TRUE(sim.Killed);
    ExpectToldOnceOnTop(seen, *w);
    EXPECT_TRUE(seen.After.isEmpty()) << seen.After.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(sim.Ops().contains(QStringLiteral("read"))) << sim.Ops().toStdString();
}

// After a flash, Disconnect's box asks for the ESC's power to be cycled. The
// user unplugs the flight controller and plugs it in again (same port name)
// while the box is up, then presses Return: no box about a removed port, no
// "Connection lost." in the status line, and one Read Setup finds the ESC.
TEST_F(VanishedPortXvfb, TheReplugTheDisconnectAsksForIsNoLossAndReadSetupFindsTheEsc)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyACM-fc"));
    ASSERT_TRUE(rig.Rig->LinkAt(link));
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    WriteWindowHexLibrary(WindowFirmwareImage(WindowEscConfig(1), 7));
    const auto server = StartUpdateServer();
    auto w = WindowOnPort(link);
    ASSERT_FALSE(HasFatalFailure());
    RealClick(w->btnConnect);
    ASSERT_TRUE(w->Fifm->InterfaceConnected());
    ReadSetups(*w);
    ASSERT_EQ(w->Fifm->GetESCTargetsCount(), 1);
    {
        TBoxAnswerer answerer;
        RealClick(w->btnFlash);
        QElapsedTimer t;
        t.start();
        while (!(w->Fifm->ESCwasFlashedInCurrentIFConnection() && !w->Fifm->Busy() && VisibleBoxes().isEmpty())
               && t.elapsed() < 60000)
            QTest::qWait(20);
    }
    ASSERT_TRUE(w->Fifm->ESCwasFlashedInCurrentIFConnection());

    // Every box from the click on, each answered with Return once it has the
    // keyboard; the power-cycle box only after the replug has been seen.
    const TSerialPort* port = w->Fifm->CfIntf()->ComPort();
    QStringList boxes;
    QSet<QWidget*> seen;
    QPointer<QWidget> answering;
    bool replugged = false;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* box : VisibleBoxes()) {
            const QString text = BoxText(box);
            if (!seen.contains(box)) {
                seen.insert(box);
                boxes << text;
            }
            if (text.startsWith(QStringLiteral("After flashing an ESC")) && !replugged) {
                replugged = true;
                EXPECT_TRUE(rig.Rig->CloseLineAndWait());
                rig.Rig->Stop();
                EXPECT_TRUE(rig.Rig->Start());
                EXPECT_TRUE(rig.Rig->LinkAt(link));
                return;
            }
            const bool noticed = !port->Connected();
            if (box != answering && noticed && QApplication::activeWindow() == box) {
                answering = box;
                RealKey(Qt::Key_Return);
            }
        }
    });
    look.start();
    RealClick(w->btnConnect);
    QElapsedTimer t;
    t.start();
    while (!(replugged && !w->Fifm->Busy() && VisibleBoxes().isEmpty()) && t.elapsed() < 20000)
        QTest::qWait(20);
    // Whatever follows the disconnect comes now or never.
    QTest::qWait(300);
    while (!VisibleBoxes().isEmpty() && t.elapsed() < 25000)
        QTest::qWait(20);
    look.stop();
    ASSERT_TRUE(replugged) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(w->Fifm->InterfaceConnected());
    EXPECT_NE(w->lblStatusBar->text().toStdString(), "Connection lost.");

    ReadSetups(*w);
    EXPECT_EQ(w->Fifm->GetESCTargetsCount(), 1);
    EXPECT_EQ(w->Fifm->TorvanStored().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_NE(w->lblStatusBar->text().toStdString(), "Connection lost.");
}

} // namespace
