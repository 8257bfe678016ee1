#include "MainWindowTestRig.h"

#include "FlightCtrlFrontEnd.h"
#include "FourWayFrontEnd.h"
#include "HexLibraryFixture.h"
#include "HexRes.h"
#include "HttpsTestServer.h"
#include "MainIniStorage.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>
#include <iostream>

TSimEscConfig WindowEscConfig(int n)
{
    SettingsFixtures::TBlockParams params;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    TSimEscConfig c = SimEscConfig(params, false);
    c.SetupSection = SettingsFixtures::MakePlainBlock(params);
    return c;
}

QByteArray WindowFirmwareImage(const TSimEscConfig& config, uint8_t seed, int appBytes)
{
    QByteArray image(config.FlashSize, char(0xFF));
    uint32_t x = 0x9E3779B9u ^ seed;
    for (int i = 0; i < appBytes; ++i) {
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

std::unique_ptr<THttpsTestServer> StartUpdateServer()
{
    auto server = std::make_unique<THttpsTestServer>();
    server->SetKeyHex(QCryptographicHash::hash(DefaultWebPassPhrase().toUtf8(), QCryptographicHash::Sha256).toHex());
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
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
}

TWindowRig::~TWindowRig()
{
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

QString TWindowRig::PortName() const
{
    return Rig->PortPath().mid(5);
}

void TMainWindowFixture::SetUp()
{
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

void TMainWindowFixture::PickPort(TfrmTorvanSuiteMain& w, const TWindowRig& rig)
{
    w.btnComPorts->click();
    const int index = w.cbxComPorts->findText(rig.Rig->PortPath());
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
    if (::testing::Test::HasFatalFailure())
        return;
    w.actConnect->trigger();
    ASSERT_TRUE(w.Fifm->InterfaceConnected());
}

void TXvfbWindowFixture::SetUp()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    TMainWindowFixture::SetUp();
}

