/*
 * Drives an ESC through a TBootloader object and offers connecting, erasing, reading, writing and
 * verifying as one link. A typical command opens a log entry, raises the data-flow lamp, makes the
 * bootloader call and then logs the result; both guards clean up in their destructors, so an abort
 * leaves no lamp lit and no log group open. Failures take two forms: a false answer that the
 * caller handles, and ShowErrorAndAbort, which ends the whole operation. A full image goes to
 * WriteFullImage, which calls back into the erase, write and verify methods here.
 */
#include "TVBInterface.h"

#include "Abort.h"
#include "FrameInfo.h"
#include "FullImageWrite.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StringFormat.h"
#include "VersionInfo.h"

namespace {

// Raises the lamp's on-event now and its off-event on every way out, the
// silent abort included.
class TLamp {
public:
    // FOn is already true when this body runs, since members are initialised first; the destructor
    // therefore sends the matching off-event even if Off is never called.
    TLamp(const TDeviceDataFlow& flow, bool write) : FFlow(flow), FWrite(write)
    {
        if (FFlow)
            FFlow(FWrite, true);
    }
    ~TLamp() { Off(); }
    // The off-event now (once).
    void Off()
    {
        // FOn keeps the events paired: once Off has been called early, the destructor sends
        // nothing more.
        if (FFlow && FOn)
            FFlow(FWrite, false);
        FOn = false;
    }
    // A copy would send a second off-event for the same on-event.
    TLamp(const TLamp&) = delete;
    TLamp& operator=(const TLamp&) = delete;

private:
    // Held by reference, so the handler object must outlive the lamp.
    const TDeviceDataFlow& FFlow;
    bool FWrite;
    bool FOn = true;
};

// One logged operation: a title line with a child group under it, closed on
// every way out; Done puts the result on the title's row.
class TLogOp {
public:
    TLogOp(const QString& title, TAlphaColor color)
    {
        // Whether to log is settled here for the whole operation: without a group, Done stays
        // silent even if logging is switched on in between.
        if (!LogEnabled())
            return;
        LogWrite(title, color);
        LogEndEntry();
        // Created after the title's entry is ended, so that what follows goes under the title and
        // not into its row.
        FGroup = std::make_unique<TLogChildGuard>();
    }
    TLogOp(const TLogOp&) = delete;
    TLogOp& operator=(const TLogOp&) = delete;
    void Done(bool ok, const QString& detail = QString())
    {
        if (!FGroup)
            return;
        // The group has to close before the detail and result are added, or they would land among
        // the child lines. The empty pointer also makes a second Done do nothing.
        FGroup.reset();
        if (!detail.isEmpty())
            LogAppend(detail, LogColor::Blue);
        LogResult(ok);
    }

private:
    std::unique_ptr<TLogChildGuard> FGroup;
};

// The same address as the decimal 8192 used in Send_cmd_DeviceEraseAll; the two must change
// together.
constexpr uint32_t AppStart = 0x2000;

} // namespace

TTVBInterface::TTVBInterface(QObject* AOwner) : QObject(AOwner)
{
    FBootloader.reset(TBootloader::NewCreate(nullptr, QStringLiteral("Torvan Bootloader interface")));
    FBootloader->SetBootloaderMode(BootTorvan);
    FBootloader->SetKeepAliveInterval(1000);
    FBootloader->SetBaudrate(19200);
    // The handler captures this, which is why the destructor takes it off again.
    FBootloader->SetOnStatusChanged([this](QObject*, TBootloaderStatus s) { StatusChanged(s); });
    FESCNum = 1;
}

TTVBInterface::~TTVBInterface()
{
    // The owner's callbacks go first, so that the disconnect below cannot call into an owner that
    // is itself being torn down.
    FOnDeviceDataFlow = nullptr;
    FOnInterfaceConnectionLost = nullptr;
    // Disconnecting talks to the ESC and may abort; the abort must not leave a destructor.
    CatchAbort([this] { DisconnectDevice(); });
    FBootloader->SetOnStatusChanged(nullptr);
}

void TTVBInterface::StatusChanged(TBootloaderStatus NewStatus)
{
    if (NewStatus == stLostConnection && FOnInterfaceConnectionLost)
        FOnInterfaceConnectionLost(this);
}

bool TTVBInterface::BluetoothLEenabled() const { return FBootloader->ComPort()->BluetoothLEenabled(); }
void TTVBInterface::SetBluetoothLEenabled(bool Value) { FBootloader->ComPort()->SetBluetoothLEenabled(Value); }
bool TTVBInterface::BLEselected() const { return FBootloader->ComPort()->BLEselected(); }

// Disconnects before the port changes, because the restart command for the connected ESC still has
// to go out through the old port. Setting the same port again keeps the connection.
void TTVBInterface::SetPortIndex(int Value)
{
    if (Value != PortIndex())
        DisconnectDevice();
    FBootloader->SetPortIndex(Value);
}

void TTVBInterface::SetPort(const QString& Value)
{
    if (Value != Port())
        DisconnectDevice();
    FBootloader->SetPort(Value);
}

bool TTVBInterface::EnumComPorts(bool ShowErrors)
{
    return FBootloader->EnumComPorts(ShowErrors);
}

bool TTVBInterface::GetComPortList(QStringList& List)
{
    return FBootloader->GetComPortList(List);
}

// For _BrandAtmel the answer depends on the fourth byte of the bootloader information: "471b"
// (0x62) can verify, "471a" (0x61) cannot. CanReadFlash sets its limit one higher, so "471b"
// verifies but does not read, and "471c" does both. _BrandSiLabs reads but does not verify.
bool TTVBInterface::VerifyEnabled() const
{
    switch (DeviceBrand()) {
    case _BrandTorvan32: return true;
    case _BrandAtmel: {
        const QByteArray info = FBootloader->DeviceInfo().BootloaderInformation;
        return info.size() == 4 && info.startsWith("471") && uint8_t(info[3]) > 0x61;
    }
    default: return false;
    }
}

bool TTVBInterface::CanReadFlash() const
{
    switch (DeviceBrand()) {
    case _BrandTorvan32:
    case _BrandSiLabs: return true;
    case _BrandAtmel: {
        const QByteArray info = FBootloader->DeviceInfo().BootloaderInformation;
        return info.size() == 4 && info.startsWith("471") && uint8_t(info[3]) > 0x62;
    }
    default: return false;
    }
}

// -- connection ------------------------------------------------------------------

bool TTVBInterface::ConnectDevice(bool ShowErrors)
{
    TLogOp log(QStringLiteral("TVB Connect to ESC:"), LogColor::Blue);
    bool ok = false;
    {
        // The inner block puts the lamp out before a message box can open and wait for the user.
        TLamp lamp(FOnDeviceDataFlow, false);
        ok = FBootloader->Connect();
    }
    // The order picks the most specific cause: a port error first (except in ZIDLinkerMode), then
    // an ESC of a brand this link does not serve, and last no MCU answer at all. A connection the
    // user aborted shows no message.
    if (!ok && ShowErrors && !FBootloader->ConnectAborted()) {
        const TFirmwareBrand brand = FBootloader->DeviceBrand();
        const QString portError = FBootloader->ComPort()->LastErrorMsg();
        if (!portError.isEmpty() && !ZIDLinkerMode())
            ShowError(FormatEsc(QStringLiteral("Connection to Torvan Bootloader at %s failed!\\n\\nError:\"%s\"\\n\\nPlease check usb/serial port settings!"),
                                Port(), portError));
        else if (brand == _BrandSiLabs || brand == _BrandAtmel)
            ShowError(FormatEsc(QStringLiteral("Torvan/Torvan_S 8Bit ESC found.\\n\\n%s is only intended to be used with Torvan_32 type ESCs!"),
                                GetProductName()));
        else if (FBootloader->MCUIdRaw() == 0)
            ShowError(ExpandEscapes(
                ZIDLinkerMode()
                    ? QStringLiteral("Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect and reconnect the ZID-USB-Tool\\nto the USB port before next try!")
                    : QStringLiteral("Connection to ESC failed!\\nPlease check usb/serial Port- und power-connections to the Interface!")));
    }
    log.Done(ok);
    // Answers the state of the connection now; ok serves only the messages and the log.
    return DeviceConnected();
}

bool TTVBInterface::DisconnectDevice()
{
    // While FSessionHolds is above 0, the session outlives the disconnect, so a following connect
    // can go on with it.
    const bool keepSession = FSessionHolds > 0;
    if (!DeviceConnected()) {
        if (!keepSession)
            FBootloader->EndSession();
        return true;
    }
    TLogOp log(QStringLiteral("TVB Disconnect ESC:"), LogColor::Blue);
    // Sent while the connection still stands, to start the ESC's application. Its result does not
    // stop the disconnect.
    Send_cmd_DeviceRestartApp();
    const bool ok = FBootloader->Disconnect(keepSession);
    log.Done(ok);
    return ok;
}

bool TTVBInterface::DeviceReset()
{
    TLogOp log(QStringLiteral("TVB DeviceReset:"), LogColor::Blue);
    const bool ok = Send_cmd_DeviceRestartBootlooder();
    log.Done(ok);
    return ok;
}

bool TTVBInterface::DeviceConnectionAlive()
{
    // Without a connection nothing is sent and the lamp stays dark.
    if (!DeviceConnected())
        return false;
    TLamp lamp(FOnDeviceDataFlow, false);
    return FBootloader->SendCMDKeepAlive();
}

bool TTVBInterface::Send_cmd_DeviceRestartBootlooder()
{
    TLogOp log(QStringLiteral("cmd_DeviceRestartBootloader:"), LogColor::Black);
    TLamp lamp(FOnDeviceDataFlow, false);
    // The argument picks what starts: true the bootloader, false the application, as in
    // Send_cmd_DeviceRestartApp.
    const bool ok = FBootloader->SendCMDRun(true);
    log.Done(ok);
    return ok;
}

bool TTVBInterface::Send_cmd_DeviceRestartApp()
{
    TLogOp log(QStringLiteral("cmd_DeviceRestartApp:"), LogColor::Black);
    TLamp lamp(FOnDeviceDataFlow, false);
    const bool ok = FBootloader->SendCMDRun(false);
    log.Done(ok);
    return ok;
}

// Opens the port just for the detection and closes it again whatever was found; when opening
// fails, there is nothing to close.
bool TTVBInterface::DoAutoAdjust1Wire()
{
    if (!FBootloader->OpenPort())
        return false;
    const bool ok = FBootloader->Detect1WireCon();
    FBootloader->ClosePort();
    return ok;
}

// -- flash -----------------------------------------------------------------------------

bool TTVBInterface::Send_cmd_DevicePageErase(int PageStartAddress)
{
    // The pages below the application hold the bootloader.
    if (PageStartAddress < int(AppStart))
        ShowErrorAndAbort(FormatEsc(QStringLiteral("Page address $%.4x is below the allowed flash address"), PageStartAddress));
    TLogOp log(FormatEsc(QStringLiteral("cmd_DevicePageErase ($%0.4x)"), PageStartAddress), LogColor::Black);
    TLamp lamp(FOnDeviceDataFlow, true);
    SetInfoText(QStringLiteral("Erasing Flash ..."));
    bool ok = false;
    {
        // Keep-alives are held off so that none comes between setting the address and the erase
        // that uses it. If setting the address fails, no erase is sent.
        TBootKeepAliveStop keepAlive(*FBootloader);
        ok = FBootloader->SendCMDSetAddress(PageStartAddress) && FBootloader->SendCMDEraseFlash(1);
    }
    // The progress moves on after a failed erase too.
    AddInfoProgress(PageEraseProgress);
    log.Done(ok);
    return ok;
}

// Erases two pages, not each page of the flash: the one holding address 8192 and the one where the
// settings start. If the first erase fails, the settings page is left alone.
bool TTVBInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress, bool Silent)
{
    // Must stand before the TLogOp, whose constructor asks LogEnabled; being declared first, it is
    // also released last.
    std::unique_ptr<TLogSuspendGuard> quiet;
    if (Silent && LogEnabled())
        quiet = std::make_unique<TLogSuspendGuard>();
    TLogOp log(QStringLiteral("cmd_DeviceEraseARMAll:"), LogColor::Black);
    const int page = FlashPageSize();
    // Stops here because the page size is a divisor below.
    if (page <= 0) {
        log.Done(false);
        return false;
    }
    TInfoGuard info(ShowProgress && ShowInfoProgress((FlashSize() - 8192) + PageEraseProgress, true, false));
    // Rounds down to the start of a page: with 2048-byte pages, 8192 / 2048 * 2048 is 8192 again.
    const bool ok = Send_cmd_DevicePageErase((8192 / page) * page) && Send_cmd_DevicePageErase(SetupSectionStart(Is_64k()));
    log.Done(ok);
    return ok;
}

bool TTVBInterface::Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem)
{
    return Send_cmd_DeviceReadFlash(SetupMem, SetupSectionStart(Is_64k()), 256);
}

// Up to bootloader revision 101 the page is erased first; from 102 on the write goes straight out.
// The calls inside raise lamps of their own, so the handler sees their events nested within this
// one's on and off.
bool TTVBInterface::Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& Buff, bool Verify)
{
    TLamp lamp(FOnDeviceDataFlow, true);
    const uint16_t start = SetupSectionStart(Is_64k());
    // Newer bootloaders erase the page themselves.
    if (BootloaderRev() <= 101 && !Send_cmd_DevicePageErase(start))
        return false;
    if (!Send_cmd_DeviceWrite(Buff, start))
        return false;
    // A difference does not come back as false: it ends the operation, so a false answer means
    // that the erase or the write failed.
    if (Verify && !Send_cmd_DeviceVerify(Buff, start, nullptr, true))
        ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    return true;
}

bool TTVBInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes)
{
    // Cleared before the support check, so an abort leaves no old bytes with the caller.
    Buff.clear();
    TLogOp log(QStringLiteral("cmd_DeviceReadFlash:"), LogColor::Black);
    if (!CanReadFlash())
        ShowErrorAndAbort(QStringLiteral("Bootloader version does not support reading of flash memory!"));
    TLamp lamp(FOnDeviceDataFlow, false);
    Buff = FBootloader->ReadFlash(StartAddress, NumBytes);
    // A count of 0 stands for the whole flash, as 65536 would not fit into the 16-bit parameter.
    // After a short read the answer is false, but Buff keeps the bytes that came.
    const bool ok = NumBytes > 0 ? Buff.size() == NumBytes : Buff.size() == FlashSize();
    if (LogEnabled() && LogLevel > 1 && FBootloader->AllowLog()) {
        LogWriteLnGreen(QStringLiteral("\"") + BytesToPrintable(Buff, 2048) + QStringLiteral("\""));
        LogHexDump(Buff, true, 2048);
    }
    log.Done(ok, QStringLiteral("(") + QString::number(Buff.size()) + QStringLiteral(" Bytes)"));
    return ok;
}

bool TTVBInterface::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress)
{
    TLogOp log(QStringLiteral("cmd_DeviceWrite:"), LogColor::Black);
    // Computed as int, so a buffer running past 64 KB cannot wrap to a low address: 0xF800 with
    // 0x1000 bytes ends at 0x107FF and is refused.
    const int last = int(StartAddress) + int(BuffStr.size()) - 1;
    if (StartAddress < AppStart || last > int(SetupSectionEnd(Is_64k())) + FlashPageSize())
        ShowErrorAndAbort(QStringLiteral("Buffer size exeeds allowed flash address"));
    TLamp lamp(FOnDeviceDataFlow, true);
    const bool ok = FBootloader->WriteFlashARM(StartAddress, BuffStr);
    log.Done(ok, QStringLiteral("(") + QString::number(BuffStr.size()) + QStringLiteral(" Bytes)"));
    // The message is shown here, so callers can just pass the false on.
    if (!ok)
        ShowError(QStringLiteral("Failed to write Flash!"));
    return ok;
}

bool TTVBInterface::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                                          bool Verbose)
{
    TLogOp log(QStringLiteral("cmd_DeviceVerify:"), LogColor::Black);
    // A bootloader that cannot verify aborts, while a difference in the data answers false and
    // leaves the reaction to the caller.
    if (!VerifyEnabled())
        ShowErrorAndAbort(QStringLiteral("Bootloader version does not support verifying of flash memory!"));
    TLamp lamp(FOnDeviceDataFlow, false);
    // The lamp goes out with the last exchange, before a box about a
    // difference, as on the other links.
    const bool ok = FBootloader->VerifyFlashArm(StartAddress, BuffStr, PUserAborted, Verbose, [&lamp] { lamp.Off(); });
    log.Done(ok);
    return ok;
}

bool TTVBInterface::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify)
{
    return Send_cmd_DeviceWriteArmFull(FlashStr, TorvanTarget, Verify);
}

bool TTVBInterface::Send_cmd_DeviceWriteArmFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify)
{
    // Checked before the shared routine starts, since that begins by marking the settings and
    // erasing.
    if (!DeviceConnected())
        return false;
    // Passes the step that Send_cmd_DevicePageErase adds to the progress, so the range worked out
    // there matches what is added here.
    return WriteFullImage(*this, FlashStr, TorvanTarget, Verify, PageEraseProgress);
}
