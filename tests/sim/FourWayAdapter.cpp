/*
 * Plays the adapter side of the 4-way interface: request bytes go in through Feed, and answer
 * frames come back as its return value. Feed cuts frames from an input buffer and hands each valid
 * one to Handle, which acts on the ESC objects and builds the reply. An ESC must be initialised
 * before reads, writes, erases and verifies reach it, since these go to the currently selected
 * device. When a power-up delay is configured, the init answer is held back and the caller has to
 * collect it with Poll, using PendingMs to learn how long to wait.
 */
#include "FourWayAdapter.h"

#include "FourWayFrame.h"

namespace {

// The peer keeps its own table of the wire bytes rather than borrowing the
// client's, so a wrong mapping on one side shows up in the tests.
enum : uint8_t {
    cmdInterfaceTestAlive = 0x30,
    cmdProtocolGetVersion = 0x31,
    cmdInterfaceGetName = 0x32,
    cmdInterfaceGetVersion = 0x33,
    cmdInterfaceExit = 0x34,
    cmdDeviceReset = 0x35,
    cmdDeviceInitFlash = 0x37,
    cmdDevicePageErase = 0x39,
    cmdDeviceRead = 0x3A,
    cmdDeviceWrite = 0x3B,
    cmdInterfaceSetMode = 0x3F,
    cmdDeviceVerify = 0x40,
};

enum : uint8_t {
    ackOk = 0,
    ackInvalidCmd = 2,
    ackInvalidCrc = 3,
    ackVerifyError = 4,
    ackInvalidChannel = 8,
    ackInvalidParam = 9,
    ackGeneralError = 15,
};

constexpr uint8_t ModeTorvan32 = 4;

// Payload for answers that have no data to report: one zero byte, not an empty array.
QByteArray ZeroByte()
{
    return QByteArray(1, '\0');
}

} // namespace

// The ESC pointers are used without a null check, so each must be valid for as long as the adapter
// uses it. Their order is the channel numbering.
TFourWayAdapter::TFourWayAdapter(TFourWayAdapterConfig config, std::vector<IFourWayEsc*> escs)
    : FConfig(std::move(config)), FEscs(std::move(escs))
{
}

QByteArray TFourWayAdapter::Feed(QByteArrayView bytes, qint64 nowMs)
{
    QByteArray out;
    if (FInitPending && !bytes.isEmpty()) {
        // The program gave up waiting for the power-up: so does the adapter.
        FInitPending = false;
        // The bytes that interrupt the wait are dropped, not buffered; they only trigger this
        // failure answer for the pending init.
        out.append(Answer(cmdDeviceInitFlash, FInitAddress, ZeroByte(), ackGeneralError));
        return out;
    }
    FInput.append(bytes.toByteArray());
    // Runs until the parser needs more bytes or a delayed init starts, so an Invalid result must
    // consume at least one byte for the loop to advance.
    for (;;) {
        const TFourWayParseResult r = ParseFourWayRequest(FInput);
        if (r.Status == TFourWayParseStatus::NeedMore)
            break;
        if (r.Status == TFourWayParseStatus::Invalid) {
            if (r.BadCrc && r.FrameLength <= FInput.size()) {
                // A whole frame with a wrong CRC: the adapter read it by its
                // length and says so.
                out.append(Answer(r.Frame.Cmd, r.Frame.Address, ZeroByte(), ackInvalidCrc));
                // Removing the whole frame keeps its inner bytes from being parsed as the start of
                // another one.
                FInput.remove(0, r.FrameLength);
            } else {
                FInput.remove(0, r.Consumed);
            }
            continue;
        }
        FInput.remove(0, r.Consumed);
        ++FRequests;
        out.append(Handle(r.Frame.Cmd, r.Frame.Address, r.Frame.Payload, nowMs));
        // Requests behind a delayed init stay in FInput, so no later answer can overtake the init
        // answer.
        if (FInitPending)
            break;
    }
    return out;
}

QByteArray TFourWayAdapter::Poll(qint64 nowMs)
{
    if (!FInitPending || nowMs < FInitDue)
        return {};
    FInitPending = false;
    return InitAnswer(FInitAddress, FInitIndex);
}

// Returns -1 when no init is waiting and 0 when it is due. With FInitDue at 1500, asking from 1200
// gives 300 and from 1600 gives 0.
qint64 TFourWayAdapter::PendingMs(qint64 fromMs) const
{
    if (!FInitPending)
        return -1;
    return FInitDue > fromMs ? FInitDue - fromMs : 0;
}

// Replies are built here, so the FOnCommand hook sees each one, for example "4way cmd 0x37 @0x0000
// -> ack 0".
QByteArray TFourWayAdapter::Answer(uint8_t cmd, uint16_t address, const QByteArray& payload, uint8_t ack)
{
    if (FOnCommand)
        FOnCommand(QStringLiteral("4way cmd 0x%1 @0x%2 -> ack %3")
                       .arg(cmd, 2, 16, QLatin1Char('0'))
                       .arg(address, 4, 16, QLatin1Char('0'))
                       .arg(ack));
    return BuildFourWayAnswer(cmd, address, payload, ack);
}

IFourWayEsc* TFourWayAdapter::Esc(const QByteArray& payload, uint8_t& ack)
{
    const int index = payload.isEmpty() ? 0 : uint8_t(payload[0]);
    if (index >= int(FEscs.size())) {
        ack = ackInvalidChannel;
        return nullptr;
    }
    ack = ackOk;
    return FEscs[size_t(index)];
}

// Null unless the last init succeeded and the ESC still reports itself connected. FDeviceActive is
// left set when the connection is lost, which cmdInterfaceTestAlive relies on.
IFourWayEsc* TFourWayAdapter::Current()
{
    if (!FDeviceActive || FSelected < 0 || FSelected >= int(FEscs.size()))
        return nullptr;
    IFourWayEsc* esc = FEscs[size_t(FSelected)];
    return esc->Connected() ? esc : nullptr;
}

QByteArray TFourWayAdapter::InitAnswer(uint16_t address, int index)
{
    IFourWayEsc* esc = FEscs[size_t(index)];
    // Selected before connecting, so after a failed connect the new index stays selected but
    // inactive, and the previous ESC is no longer reachable.
    FSelected = index;
    FDeviceActive = esc->Connect();
    if (!FDeviceActive)
        return Answer(cmdDeviceInitFlash, address, ZeroByte(), ackGeneralError);
    QByteArray info;
    // The MCU id goes low byte first: 0x1F06 is sent as 06 1F.
    info.append(char(esc->McuId() & 0xFF));
    info.append(char(esc->McuId() >> 8));
    info.append(char(esc->BootloaderRev()));
    info.append(char(FMode));
    return Answer(cmdDeviceInitFlash, address, info, ackOk);
}

QByteArray TFourWayAdapter::Handle(uint8_t cmd, uint16_t address, const QByteArray& payload, qint64 nowMs)
{
    uint8_t ack = ackOk;
    const auto fixed = FConfig.Payloads.find(cmd);
    if (fixed != FConfig.Payloads.end()) {
        // A fixed payload replaces the command's normal handling, but init still selects and
        // connects the ESC so that later device commands work. The power-up delay is skipped and
        // the ack is OK even if the connect fails.
        if (cmd == cmdDeviceInitFlash && !payload.isEmpty() && uint8_t(payload[0]) < FEscs.size()) {
            FSelected = uint8_t(payload[0]);
            FDeviceActive = FEscs[size_t(FSelected)]->Connect();
        }
        return Answer(cmd, address, fixed->second, ackOk);
    }
    switch (cmd) {
    // With no active device this succeeds; it fails only when an initialised ESC has since dropped
    // its connection.
    case cmdInterfaceTestAlive:
        // Probes the connected ESC, when there is one.
        if (FDeviceActive && !Current())
            ack = ackGeneralError;
        return Answer(cmd, address, ZeroByte(), ack);
    case cmdProtocolGetVersion:
        return Answer(cmd, address, QByteArray(1, char(FConfig.ProtocolVersion)), ackOk);
    case cmdInterfaceGetName:
        return Answer(cmd, address, FConfig.Name, ackOk);
    case cmdInterfaceGetVersion: {
        QByteArray v;
        v.append(char(FConfig.VersionHi));
        v.append(char(FConfig.VersionLo));
        return Answer(cmd, address, v, ackOk);
    }
    case cmdInterfaceExit:
        for (IFourWayEsc* esc : FEscs)
            esc->Disconnect();
        FSelected = -1;
        FDeviceActive = false;
        FExited = true;
        return Answer(cmd, address, ZeroByte(), ackOk);
    case cmdDeviceReset: {
        IFourWayEsc* esc = Esc(payload, ack);
        if (esc) {
            esc->Disconnect();
            // Resetting a different ESC leaves the selected one active.
            if (FSelected == uint8_t(payload[0]))
                FDeviceActive = false;
        }
        return Answer(cmd, address, ZeroByte(), ack);
    }
    case cmdDeviceInitFlash: {
        IFourWayEsc* esc = Esc(payload, ack);
        // A channel out of range is refused before any state changes, so the earlier selection
        // survives.
        if (!esc)
            return Answer(cmd, address, ZeroByte(), ack);
        const int index = uint8_t(payload[0]);
        if (FConfig.PowerUpDelayMs > 0) {
            FInitPending = true;
            FInitDue = nowMs + FConfig.PowerUpDelayMs;
            FInitAddress = address;
            FInitIndex = index;
            // The empty result adds nothing to Feed's output; the real answer comes from Poll once
            // FInitDue is reached.
            return {};
        }
        return InitAnswer(address, index);
    }
    case cmdInterfaceSetMode:
        // Only this one mode is accepted; it is reported back as the fourth byte of the init
        // answer.
        if (payload.size() == 1 && uint8_t(payload[0]) == ModeTorvan32) {
            FMode = ModeTorvan32;
            return Answer(cmd, address, ZeroByte(), ackOk);
        }
        return Answer(cmd, address, ZeroByte(), ackInvalidParam);
    case cmdDeviceRead: {
        IFourWayEsc* esc = Current();
        // One byte cannot hold 256, so a length of 0 stands for it.
        const int length = payload.isEmpty() || uint8_t(payload[0]) == 0 ? 256 : uint8_t(payload[0]);
        QByteArray data;
        if (!esc || !esc->Read(address, length, data))
            return Answer(cmd, address, ZeroByte(), ackGeneralError);
        // The configured shortening and address shift distort only the answer; the ESC has already
        // read the requested range. The shifted address wraps at 16 bits.
        data.chop(FConfig.ReadAnswerShort);
        return Answer(cmd, uint16_t(address + FConfig.ReadAnswerAddressShift), data, ackOk);
    }
    case cmdDeviceWrite: {
        IFourWayEsc* esc = Current();
        ack = esc && esc->Write(address, payload) ? ackOk : ackGeneralError;
        return Answer(cmd, address, ZeroByte(), ack);
    }
    case cmdDevicePageErase: {
        IFourWayEsc* esc = Current();
        // The page comes from the payload as a number of 1024-byte pages, so page 5 erases at
        // 0x1400. The frame's address is merely echoed.
        const uint32_t pageAddress = payload.isEmpty() ? 0 : uint32_t(uint8_t(payload[0])) << 10;
        ack = esc && esc->ErasePage(pageAddress) ? ackOk : ackGeneralError;
        return Answer(cmd, address, ZeroByte(), ack);
    }
    case cmdDeviceVerify: {
        IFourWayEsc* esc = Current();
        bool equal = false;
        // A verify that could not run gives a general error, while one that ran and found
        // different data gives ackVerifyError.
        if (!esc || !esc->Verify(address, payload, equal))
            ack = ackGeneralError;
        else
            ack = equal ? ackOk : ackVerifyError;
        return Answer(cmd, address, ZeroByte(), ack);
    }
    default:
        return Answer(cmd, address, ZeroByte(), ackInvalidCmd);
    }
}
