/*
 * Joins a flight-controller emulator, the link to it and a hand-driven clock for tests of the
 * motor dialogs. Each clock callback notes the time and how many bytes the emulator has received
 * so far. Timeline parses the received bytes again and uses those notes to date each request. The
 * same callback runs the hook set by AtStep. Bytes and notes must be cleared together, since the
 * offsets count from the start of the stream.
 */
#include "MotorTestDialogRig.h"
#include "MotorsTestRig.h"

#include "FormModalDlg.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"
#include "StopWatch.h"

#include <gtest/gtest.h>

QList<int> TTimedRequest::Motors() const
{
    QList<int> out;
    // Each value is two bytes, low byte first: E8 03 gives 0x03E8, or 1000. A single byte left at
    // the end is ignored.
    for (int i = 0; i + 1 < Frame.Payload.size(); i += 2)
        out << (uint8_t(Frame.Payload[i]) | uint8_t(Frame.Payload[i + 1]) << 8);
    return out;
}

TFlightCtrlConfig TMotorTestRig::DefaultConfig()
{
    TFlightCtrlConfig c;
    c.RpmNoise = 300;
    c.RpmNoiseSeed = 4711;
    return c;
}

TMotorTestRig::TMotorTestRig(const TFlightCtrlConfig& config)
{
    auto frontEnd = std::make_unique<TFlightCtrlFrontEnd>(config);
    FrontEnd = frontEnd.get();
    Rig = StartFcRig(std::move(frontEnd), 4);
    Link = FcLinkOn(*Rig);
    Clock.SetOnCall([this](qint64 now) {
        FMarks.append({now, Rig->Journal().ReceivedBytes().size()});
        if (FCond && FCond()) {
            // Condition and hook are cleared before the call, so the hook runs once and may itself
            // set a new one with AtStep.
            FCond = nullptr;
            auto hook = std::move(FHook);
            FHook = nullptr;
            hook();
        }
    });
    SetTestDialogClock(&Clock);
}

TMotorTestRig::~TMotorTestRig()
{
    // The window goes first, as its handlers refer to the frame. The clock's callback uses Rig, so
    // it is taken off before the rig stops.
    FHost.reset();
    SetTestDialogClock(nullptr);
    Clock.SetOnCall(nullptr);
    Link.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

bool TMotorTestRig::Connect()
{
    return Link->ConnectInterfaceMSP(false);
}

void TMotorTestRig::ClearJournal()
{
    Rig->Journal().Clear();
    FMarks.clear();
}

QList<TTimedRequest> TMotorTestRig::Timeline() const
{
    const QByteArray stream = Rig->Journal().ReceivedBytes();
    QList<TTimedRequest> out;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const TMspParseResult r = ParseMspRequest(QByteArrayView(stream).sliced(pos));
        // An incomplete request at the end, or a parse that consumes nothing, ends the loop, which
        // would otherwise never advance.
        if (r.Status == TMspParseStatus::NeedMore || r.Consumed <= 0)
            break;
        if (r.Status == TMspParseStatus::Complete) {
            TTimedRequest t;
            t.Frame = r.Frame;
            // The last step that began before the request's first byte.
            for (const TMark& m : FMarks)
                if (m.Offset <= pos)
                    t.Time = m.Time;
            out.append(t);
        }
        pos += r.Consumed;
    }
    return out;
}

QList<TTimedRequest> TMotorTestRig::Timeline(uint8_t cmd) const
{
    QList<TTimedRequest> out;
    for (const TTimedRequest& t : Timeline())
        if (t.Frame.Cmd == cmd)
            out.append(t);
    return out;
}

bool TMotorTestRig::WaitRunEnded(const TfraMotorTestDialog& frame, int timeoutMs)
{
    return WaitFor([&] { return !frame.RunActive(); }, timeoutMs);
}

void TMotorTestRig::AtStep(std::function<bool()> cond, std::function<void()> hook)
{
    // Holds one pair only: a second call replaces a hook that has not run yet.
    FCond = std::move(cond);
    FHook = std::move(hook);
}

TfrmModalDlg* TMotorTestRig::Host(TfraMotorTestDialog& frame)
{
    FHost = std::make_unique<TfrmModalDlg>();
    FHost->InsertFrame(&frame);
    FHost->SetOnCloseProc([&frame](bool& canClose) { frame.DoOnClose(canClose); });
    FHost->SetOnKeyPreview([&frame](int key, QChar keyChar, Qt::KeyboardModifiers shift, bool& isDialog) {
        frame.KeyPreview(key, keyChar, shift, isDialog);
    });
    FHost->show();
    return FHost.get();
}

TFC_MOTOR MotorsOf(std::initializer_list<uint16_t> values)
{
    TFC_MOTOR m;
    // Motor numbers start at 1, so the first value goes to m[1].
    int i = 1;
    for (uint16_t v : values)
        m[i++] = v;
    return m;
}
