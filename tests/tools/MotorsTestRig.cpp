/*
 * Puts the Motors page on top of an emulated flight controller. The constructor starts the
 * emulator first, which also publishes its port in an environment variable, and then points an
 * interface manager at that port. The page is built on first use and driven through its own check
 * box, while the emulator's journals and request counts show what was sent. The destructor takes
 * everything down from the page to the emulator.
 */
#include "MotorsTestRig.h"

#include "CleanFlightInterface.h"
#include "FrameFCMotorTest.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"

#include <QCheckBox>
#include <QTest>
#include <gtest/gtest.h>

QList<uint16_t> MotorOutputs(std::initializer_list<uint16_t> first)
{
    QList<uint16_t> v(first);
    while (v.size() < 8)
        v << 0;
    return v;
}

TFlightCtrlConfig MotorsFcConfig()
{
    return TFlightCtrlConfig{};
}

std::unique_ptr<TSimRig> StartFcRig(std::unique_ptr<TSimFrontEnd> frontEnd, int escs)
{
    auto rig = std::make_unique<TSimRig>(std::move(frontEnd), TSimRigOptions().WithEscs(escs));
    QString error;
    // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
    EXPECT_TRUE(rig->Start(&error)) << error.toStdString();
    qputenv(ExtraPortsEnvVar, rig->PortPath().toLocal8Bit());
    return rig;
}

std::unique_ptr<TFlightCtrlIntf> FcLinkOn(const TSimRig& rig)
{
    auto link = std::make_unique<TFlightCtrlIntf>();
    link->EnumComPorts(false);
    link->SetPort(rig.PortPath());
    return link;
}

std::unique_ptr<TTorvanInterfaceManager> FcManagerOn(const TSimRig& rig)
{
    auto ifm = std::make_unique<TTorvanInterfaceManager>();
    ifm->SetAutoPortScan(false);
    EXPECT_TRUE(ifm->SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    ifm->EnumComPorts(false, false);
    ifm->SetPort(rig.PortPath());
    // Port() lacks the "/dev/" prefix, which is five characters: "/dev/pts/3" becomes "pts/3".
    EXPECT_EQ(ifm->Port(), rig.PortPath().mid(5));
    ifm->SetExtendedWaitTimeOnFCconnect(50);
    return ifm;
}

TMotorsTestRig::TMotorsTestRig(const TFlightCtrlConfig& fc, int escs)
{
    auto frontEnd = std::make_unique<TFlightCtrlFrontEnd>(fc);
    // The pointer is taken before ownership moves into Rig, and is valid as long as Rig is.
    FrontEnd = frontEnd.get();
    Rig = StartFcRig(std::move(frontEnd), escs);
    Ifm = FcManagerOn(*Rig);
}

TMotorsTestRig::~TMotorsTestRig()
{
    // The page goes first because it was given the manager's pointer; the link is closed while the
    // emulator can still answer.
    FPage.reset();
    if (Ifm)
        Ifm->DoDisconnectInterface();
    Ifm.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

TFlightCtrlIntf* TMotorsTestRig::Link() const
{
    return Ifm->CfIntf();
}

QList<uint16_t> TMotorsTestRig::LastSetMotor() const
{
    const QList<TSetMotorNote> notes = SetMotorJournal();
    for (auto it = notes.crbegin(); it != notes.crend(); ++it)
        if (!it->Refused)
            return it->Values;
    return {};
}

int TMotorsTestRig::JournalSize() const
{
    return int(Rig->Journal().Events().size());
}

QList<uint8_t> TMotorsTestRig::MspRequests(int from) const
{
    // Received chunks are joined before parsing, since one request may be spread over several
    // events.
    const QList<TSimEvent> events = Rig->Journal().Events();
    QByteArray bytes;
    for (int i = qMax(0, from); i < events.size(); ++i)
        if (events[i].Kind == TSimEvent::Received)
            bytes += events[i].Data;
    QList<uint8_t> cmds;
    while (!bytes.isEmpty()) {
        const TMspParseResult r = ParseMspRequest(bytes);
        if (r.Status == TMspParseStatus::NeedMore)
            break;
        if (r.Status == TMspParseStatus::Complete)
            cmds << r.Frame.Cmd;
        // Dropping at least one byte gets past noise and guarantees that the loop ends.
        bytes.remove(0, qMax(1, r.Consumed));
    }
    return cmds;
}

TfraCFMotorTest& TMotorsTestRig::Page()
{
    if (!FPage) {
        FPage = std::make_unique<TfraCFMotorTest>();
        FPage->resize(FPage->minimumSize());
        FPage->show();
        FPage->Init(Ifm.get());
    }
    return *FPage;
}

bool TMotorsTestRig::Activate()
{
    TfraCFMotorTest& page = Page();
    page.cbxActivate->click();
    return page.Active();
}

bool TMotorsTestRig::WaitInactive(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !FPage || !FPage->Active(); }, timeoutMs);
}

bool TMotorsTestRig::RunPolls(int cycles, int timeoutMs)
{
    // Relative to the present count: with 12 requests seen and 2 cycles asked, it waits for 14.
    const int target = FrontEnd->Requests(Msp::MSP_STATUS) + cycles;
    return QTest::qWaitFor([&] { return FrontEnd->Requests(Msp::MSP_STATUS) >= target; }, timeoutMs);
}
