/*
 * Builds the pieces a window test is put together from: firmware images and a hex library, a local
 * update server, an emulated device and a fixture that drives the window. The device is either an
 * in-process rig or a separate simulator process, and both announce their port through one
 * environment variable, so only one of them should live at a time. A test first lets the fixture's
 * SetUp open the settings file, then creates the device, then the window, which picks the port and
 * connects.
 */
#include "MainWindowTestRig.h"

#include "FlightCtrlFrontEnd.h"
#include "FourWayFrontEnd.h"
#include "HexLibraryFixture.h"
#include "HexRes.h"
#include "HttpsTestServer.h"
#include "IniFile.h"
#include "MainIniStorage.h"
#include "MsgLog.h"
#include "RealInput.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "XServerWindow.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtEndian>
#include <chrono>
#include <csignal>
#include <iostream>

TSimEscConfig WindowEscConfig(int n)
{
    SettingsFixtures::TBlockParams params;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    TSimEscConfig c = SimEscConfig(params, false);
    c.SetupSection = SettingsFixtures::MakePlainBlock(params);
    return c;
}

// The application plus its offset must fit the flash: with the default 6000 bytes it fills 8192 to
// 14191. The settings section is laid over the image last, so it wins where the two overlap.
QByteArray WindowFirmwareImage(const TSimEscConfig& config, uint8_t seed, int appBytes)
{
    QByteArray image(config.FlashSize, char(0xFF));
    uint32_t x = 0x9E3779B9u ^ seed;
    for (int i = 0; i < appBytes; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so one seed gives the same bytes on each run. The
        // top byte is used because the low bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        image[0x2000 + i] = char(x >> 24);
    }
    const int start = SetupSectionStart(config.FlashSize == 65536);
    image.replace(start, config.SetupSection.size(), config.SetupSection);
    return image;
}

void WriteWindowHexLibrary(const QByteArray& image)
{
    WriteHexLibraryFile(
        HexLibraryBytes({{2, 3280, SettingsFixtures::TBlockParams().Layout, HexTextOf(image)}}));
}

// Needs MainIni open. The caller must keep the returned server for as long as the program may ask
// it.
std::unique_ptr<THttpsTestServer> StartUpdateServer()
{
    auto server = std::make_unique<THttpsTestServer>();
    // The server gets its key as the hex text of the SHA-256 of the default pass phrase, 64
    // digits.
    server->SetKeyHex(QCryptographicHash::hash(DefaultWebPassPhrase().toUtf8(), QCryptographicHash::Sha256).toHex());
    // EXPECT rather than ASSERT, here and in the other helpers that return a value: ASSERT needs a
    // void function.
    EXPECT_TRUE(server->Start()) << server->ErrorText().toStdString();
    server->SetStatus(QStringLiteral("OK>"));
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::StatusServerBase, server->BaseUrl() + QStringLiteral("status"));
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::HexServerBase, server->BaseUrl() + QStringLiteral("fw/"));
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::CACertificates, HttpsTestCerts().CaFile);
    return server;
}

TWindowRig::TWindowRig(TKind kind, int escs, int answerDelayMs, const TFlightCtrlConfig& fc) : Kind(kind)
{
    TSimRigOptions options =
        TSimRigOptions().WithEscs(escs).WithEsc(WindowEscConfig(1)).WithAnswerDelay(answerDelayMs);
    // Indices count from 0 and names from 1: with four ESCs the loop gives indices 1 to 3 the
    // names "ESC 2" to "ESC 4".
    for (int i = 1; i < escs; ++i)
        options.WithEscAt(i, WindowEscConfig(i + 1));
    std::unique_ptr<TSimFrontEnd> frontEnd;
    if (kind == FlightCtrl)
        frontEnd = std::make_unique<TFlightCtrlFrontEnd>(fc);
    else
        frontEnd = std::make_unique<TFourWayFrontEnd>();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), options);
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    // Set after Start and before the window looks for ports, because the program lists the
    // emulator's port from this variable.
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
}

TWindowRig::~TWindowRig()
{
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

QString TWindowRig::PortName() const
{
    // Drops the five characters of "/dev/": "/dev/pts/3" becomes "pts/3".
    return Rig->PortPath().mid(5);
}

TSimProcess::TSimProcess(int escs)
{
    Link = FDir.filePath(QStringLiteral("ttyACM-sim0"));
    OpsPath = FDir.filePath(QStringLiteral("ops.txt"));
    FlashPath = FDir.filePath(QStringLiteral("flash.bin"));
    FProcess.setStandardOutputFile(OpsPath);
    FProcess.start(QStringLiteral(TORVAN_BINARY_DIR "/tests/sim/torvan-sim"),
                   {QStringLiteral("--frontend"), QStringLiteral("fc"), QStringLiteral("--escs"), QString::number(escs),
                    QStringLiteral("--plain"), QStringLiteral("--answer-delay"), QStringLiteral("15"),
                    QStringLiteral("--ops"), QStringLiteral("--flash-file"), FlashPath, Link});
    EXPECT_TRUE(FProcess.waitForStarted(5000));
    QElapsedTimer t;
    t.start();
    // The link appears some time after the process has started, so it is polled for up to 5 s.
    // isSymLink looks at the link itself; the exists check below follows it to the device.
    while (!QFileInfo(Link).isSymLink() && t.elapsed() < 5000)
        QThread::msleep(5);
    EXPECT_TRUE(QFileInfo::exists(Link)) << "torvan-sim made no link";
    qputenv(ExtraPortsEnvVar, QFile::encodeName(Link));
}

TSimProcess::~TSimProcess()
{
    // Joined first, since the thread uses this object's members and destroying a joinable
    // std::thread ends the program. With KillOnOp still waiting for its text, this can take the
    // rest of its 20 s.
    if (FWatch.joinable())
        FWatch.join();
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    qunsetenv(ExtraPortsEnvVar);
}

void TSimProcess::Kill()
{
    // The first caller does the work; a second one returns at once, possibly before Killed is set.
    // The signal goes out by process id because Kill also runs on the watch thread, and QProcess
    // is not made for use from several threads.
    if (FKilling.exchange(true))
        return;
    ::kill(pid_t(FProcess.processId()), SIGKILL);
    // A killed simulator leaves its link behind, and the tty number it names
    // may soon be another test's line: the link goes with the device, as an
    // unplugged adapter's links do.
    if (QFileInfo(Link).isSymLink())
        QFile::remove(Link);
    // Started before Killed is set, so a thread that sees Killed true can read a valid timer.
    KilledAt.start();
    Killed = true;
}

void TSimProcess::KillOnOp(const QString& what)
{
    // One watch per object: assigning to FWatch while it is joinable ends the program, so KillOnOp
    // and KillAfter cannot be combined. The text is captured by value because the thread outlives
    // this call.
    FWatch = std::thread([this, what] {
        QElapsedTimer t;
        t.start();
        // Gives up after 20 s without killing anything, so a test should check Killed.
        while (!Killed && t.elapsed() < 20000) {
            // Reads the whole file afresh on each pass, so an operation caught half written is
            // found on a later one.
            QFile ops(OpsPath);
            if (ops.open(QIODevice::ReadOnly) && QString::fromLatin1(ops.readAll()).contains(what)) {
                Kill();
                return;
            }
            QThread::msleep(2);
        }
    });
}

void TSimProcess::KillAfter(int ms)
{
    FWatch = std::thread([this, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Kill();
    });
}

// Empty when the file cannot be opened, which a caller cannot tell from an empty file.
QByteArray TSimProcess::Flash() const
{
    QFile f(FlashPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TSimProcess::Ops() const
{
    QFile f(OpsPath);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void TMainWindowFixture::SetUp()
{
    // Tests close their windows within one running application, which would otherwise be told to
    // quit with the last of them.
    QApplication::setQuitOnLastWindowClosed(false);
    ASSERT_TRUE(OpenMainIni());
    const QString iface = QStringLiteral("Interface");
    MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 0);
    MainIni->WriteBool(iface, QStringLiteral("AutoPortScan"), false);
    MainIni->WriteBool(iface, QStringLiteral("TestPortOnEnum"), false);
    MainIni->WriteBool(iface, QStringLiteral("RebootF7FCOnDisconnect"), false);
    // The flight controller's settle time after pass-through starts; the real one is 5 s.
    MainIni->WriteInteger(iface, QStringLiteral("ExtendedWaitTimeOnFCconnect"), 50);
}

// GoogleTest calls this even after SetUp failed or skipped, so it can run without the settings
// file having been opened.
void TMainWindowFixture::TearDown()
{
    DisableLog();
    LogClear();
    CloseMainIni();
}

std::unique_ptr<TfrmTorvanSuiteMain> TMainWindowFixture::NewWindow()
{
    return std::make_unique<TfrmTorvanSuiteMain>();
}

std::unique_ptr<TfrmTorvanSuiteMain> TMainWindowFixture::ShowFlightCtrlWindow()
{
    auto w = NewWindow();
    w->act_M_Torvan32_TVB_CF_Intf->trigger();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
    return w;
}

std::unique_ptr<TfrmTorvanSuiteMain> TMainWindowFixture::WindowOnPort(const TSimProcess& sim)
{
    return WindowOnPort(sim.Link);
}

std::unique_ptr<TfrmTorvanSuiteMain> TMainWindowFixture::WindowOnPort(const QString& port)
{
    auto w = NewWindow();
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get(), 5000));
    w->act_M_Torvan32_TVB_CF_Intf->trigger();
    w->btnComPorts->click();
    const int index = w->cbxComPorts->findText(port);
    EXPECT_GE(index, 0) << port.toStdString();
    w->cbxComPorts->setCurrentIndex(index);
    w->cbxComPorts->hidePopup();
    // Here the port is expected under the full path it was listed by, whereas PickPort expects the
    // short "pts/N" form.
    EXPECT_EQ(w->Fifm->Port(), port);
    return w;
}

void TMainWindowFixture::PickPort(TfrmTorvanSuiteMain& w, const TWindowRig& rig)
{
    w.btnComPorts->click();
    const int index = w.cbxComPorts->findText(rig.Rig->PortPath());
    // Collected only for the failure message, to show which ports were listed instead.
    QStringList items;
    for (int i = 0; i < w.cbxComPorts->count(); ++i)
        items << w.cbxComPorts->itemText(i);
    ASSERT_GE(index, 0) << rig.PortName().toStdString() << " not in " << items.join(QStringLiteral(", ")).toStdString();
    w.cbxComPorts->setCurrentIndex(index);
    w.cbxComPorts->hidePopup();
    ASSERT_EQ(w.Fifm->Port(), rig.PortName());
}

void TMainWindowFixture::ConnectThroughWindow(TfrmTorvanSuiteMain& w, const TWindowRig& rig)
{
    PickPort(w, rig);
    // A failed ASSERT leaves only PickPort, so the failure has to be checked here before
    // connecting.
    if (::testing::Test::HasFatalFailure())
        return;
    w.actConnect->trigger();
    ASSERT_TRUE(w.Fifm->InterfaceConnected());
}

void TMainWindowFixture::ReadSetupWithClick(TfrmTorvanSuiteMain& w)
{
    // The click travels through the X server and arrives later as an event, so the wait keeps the
    // event loop running, up to 30 s, until the read has succeeded and the controls are enabled
    // again.
    RealClick(w.btnReadSetup);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.Fifm->TorvanWork().GetReadSettingResult() == _SetupReadSuccess && w.FControlsEnabled; }, 30000));
}

void TMainWindowFixture::LoadSetupsNotWritten(TfrmTorvanSuiteMain& w, int timing)
{
    const QString path = Folders.DocumentsDir() + QStringLiteral("/setups.ixi");
    TestUi().Clear();
    // The answer is queued before the call, as the file dialog is asked for from inside it.
    TestUi().QueueFile(path);
    w.Fifm->DoSaveMultipleESCSetupToIniFile();
    {
        // The inner scope ends this ini object before the program loads the same file.
        TMemIniFile ini(path);
        const QStringList sections = ini.ReadSections();
        ASSERT_FALSE(sections.isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
        for (const QString& s : sections)
            ini.WriteInteger(s, GetParameterName(Eep_Pgm_Comm_Timing_ID), timing);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TestUi().Clear();
    TestUi().QueueFile(path);
    TestUi().QueueAnswer(mrNo); // not written now: reviewed first
    w.Fifm->DoReadMultipleESCSetupFromIniFile();
    TestUi().Clear();
}

void TXvfbWindowFixture::SetUp()
{
    // Checked before the base SetUp, so a skipped test never opens the settings file.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    TMainWindowFixture::SetUp();
}

void TXvfbWmWindowFixture::SetUp()
{
    TXvfbWindowFixture::SetUp();
    // GTEST_SKIP returns only from the base SetUp, so without this check a skipped test would go
    // on to ask for a window manager and fail.
    if (IsSkipped())
        return;
    ASSERT_TRUE(XServerHasWindowManager()) << "needs a window manager (tests/support/with-openbox.sh)";
}

void TXvfbInputWindowFixture::SetUp()
{
    TXvfbWindowFixture::SetUp();
    if (!IsSkipped() && !RealInputAvailable())
        GTEST_SKIP() << "needs the XTest extension";
}
