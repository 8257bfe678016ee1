#include "MainWindowTestRig.h"

#include "FlightCtrlFrontEnd.h"
#include "FourWayFrontEnd.h"
#include "MainIniStorage.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QApplication>
#include <QToolButton>

namespace {

TSimEscConfig EscConfig(int n)
{
    SettingsFixtures::TBlockParams params;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    TSimEscConfig c = SimEscConfig(params, false);
    c.SetupSection = SettingsFixtures::MakePlainBlock(params);
    return c;
}

} // namespace

TWindowRig::TWindowRig(TKind kind, int escs) : Kind(kind)
{
    TSimRigOptions options = TSimRigOptions().WithEscs(escs).WithEsc(EscConfig(1));
    for (int i = 1; i < escs; ++i)
        options.WithEscAt(i, EscConfig(i + 1));
    std::unique_ptr<TSimFrontEnd> frontEnd;
    if (kind == FlightCtrl)
        frontEnd = std::make_unique<TFlightCtrlFrontEnd>();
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
