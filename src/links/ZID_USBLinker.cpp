/*
 * Carries a byte stream over HID reports to and from the linker adapter, using the process-wide
 * controller. Connect opens the first path already listed, sends CONN and checks the answer; Write
 * then cuts data into reports and Read joins incoming ones. EnumHidDevices must have filled the
 * path list before that. A non-empty FHidDevPath marks the device as opened by this object, and
 * Disconnect clears it. Failures of opening and transfer end up as text in FLastErrMsg.
 */
#include "ZID_USBLinker.h"

#include "FHid.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "UsbHid.h"

#include <algorithm>

namespace {

// Null when the HID instance is absent or being destroyed, and also when its controller did not
// start, so callers test one pointer for all three cases.
TFHid* Controller()
{
    return HidMainExists() ? HidMain()->Controller() : nullptr;
}

void LogHead(const QString& what, bool green)
{
    if (!LogEnabled())
        return;
    LogWriteNavy(QStringLiteral("ZID_USBLinker "));
    if (green)
        LogWriteLnGreen(what);
    else
        LogWriteLnNavy(what);
}

} // namespace

TFVT_USBLinker::TFVT_USBLinker(QObject* AOwner) : QObject(AOwner)
{
    // An instance that exists already is shared. The destructor does not free it, since others may
    // use it too.
    CreateHidMain();
}

TFVT_USBLinker::~TFVT_USBLinker()
{
    // Dropped first, because Disconnect would otherwise call the owner back with an object that is
    // being destroyed.
    FOnConnectionLost = nullptr;
    Disconnect();
}

// Uses bytes 1, 3, 5, 6 and 7 of the CONN answer: D7 01 00 02 00 0F 03 0C (hex) gives
// "V1.02_150312". Byte 0 is checked by Connect; an answer shorter than 8 bytes gives an empty
// text.
QString TFVT_USBLinker::VersionText(const QByteArray& answer)
{
    if (answer.size() < 8)
        return QString();
    const auto b = [&](int i) { return int(uint8_t(answer[i])); };
    return FormatEsc(QStringLiteral("V%d.%.2d_%.2d%.2d%.2d"), b(1), b(3), b(5), b(6), b(7));
}

int TFVT_USBLinker::DeviceCount() const
{
    return HidMainExists() ? int(HidMain()->ZIDLinkPathList().size()) : 0;
}

// With several adapters listed the first one is taken; an empty text means none.
QString TFVT_USBLinker::FindDevice() const
{
    if (!HidMainExists() || HidMain()->ZIDLinkPathList().isEmpty())
        return QString();
    return HidMain()->ZIDLinkPathList().first();
}

void TFVT_USBLinker::EnumHidDevices()
{
    if (HidMainExists())
        HidMain()->EnumHidDevices(ZidLinkerVendorId, ZidLinkerProductId);
}

bool TFVT_USBLinker::Connected() const
{
    TFHid* hid = Controller();
    // The controller is shared, so its being active does not tell who opened the device; the path
    // adds that this object did.
    return hid && hid->Active() && !FHidDevPath.isEmpty();
}

void TFVT_USBLinker::SetConnected(bool Value)
{
    if (Value)
        Connect();
    else
        Disconnect();
}

bool TFVT_USBLinker::OpenDevice()
{
    const QString path = FindDevice();
    TFHid* hid = Controller();
    if (path.isEmpty() || !hid) {
        FLastErrMsg = QStringLiteral("Device not found");
        return false;
    }
    // Open may throw, so the path is stored only after it has succeeded. Call this through
    // OpenDeviceChecked, which turns the exception into FLastErrMsg and false.
    hid->Open(path);
    FHidDevPath = path;
    return true;
}

bool TFVT_USBLinker::OpenDeviceChecked()
{
    try {
        return OpenDevice();
    } catch (const EFHidError& e) {
        FLastErrMsg = e.Message();
        return false;
    }
}

// Builds one report and sends it. A data report is ID, byte count, payload; any other is ID and
// payload without a count. Data beyond the report's room is cut without an error, so longer data
// has to be split beforehand, as Write does.
bool TFVT_USBLinker::SetOutputReport(uint8_t ReportID, const QByteArray& Data, bool AllowLog)
{
    if (LogEnabled()) {
        LogHead(QStringLiteral("SetOutputReport"), false);
        TLogChildGuard child;
        LogWriteLnNavy(QStringLiteral("Report ID: $") + QStringLiteral("%1").arg(ReportID, 2, 16, QLatin1Char('0')).toUpper());
        LogHexDump(Data, AllowLog, 2048);
    }
    if (!Connected())
        return false;
    QByteArray report(ZidReportSize, '\0');
    report[0] = char(ReportID);
    // The bytes really used, which is all that gets sent: "CONN" as a command makes 1 + 4 = 5, ten
    // bytes as a data report make 2 + 10 = 12.
    int handed = 0;
    if (ReportID == ZidDataReportId) {
        const int n = int(std::min<qsizetype>(Data.size(), ZidMaxDataPerReport));
        report[1] = char(n);
        report.replace(2, n, Data.left(n));
        handed = n + 2;
    } else {
        const int n = int(std::min<qsizetype>(Data.size(), ZidReportSize - 1));
        report.replace(1, n, Data.left(n));
        handed = n + 1;
    }
    try {
        const int written = Controller()->Write(reinterpret_cast<const uint8_t*>(report.constData()), handed);
        // A partly written report counts as failed.
        if (written >= handed)
            return true;
        FLastErrMsg = Controller()->LastError();
    } catch (const EFHidError& e) {
        FLastErrMsg = e.Message();
    }
    return false;
}

// Returns the payload size of one report, and 0 for a time-out as well as for a failure. The two
// differ in FLastErrMsg, which a time-out leaves untouched; Connect relies on this.
int TFVT_USBLinker::GetInputReport(QByteArray& Data)
{
    FInputReportID = 0;
    Data.clear();
    if (!Connected())
        return 0;
    QByteArray report(ZidReportSize, '\0');
    int got = -1;
    try {
        got = Controller()->Read(reinterpret_cast<uint8_t*>(report.data()), ZidReportSize, FReadTotalTimeOut);
    } catch (const EFHidError& e) {
        FLastErrMsg = e.Message();
        return 0;
    }
    if (got == 0)
        return 0; // nothing within the time-out
    // Byte 1 is the payload count and must fit into what arrived after the two header bytes: with
    // 10 bytes received a count of 8 passes and 9 is refused. Fewer than 3 bytes, or a negative
    // result, is an error too.
    const int n = got >= 3 ? uint8_t(report[1]) : 0;
    if (got < 3 || n > got - 2) {
        FLastErrMsg = QStringLiteral("GetInputReport Error");
        return 0;
    }
    FInputReportID = uint8_t(report[0]);
    Data = report.mid(2, n);
    return n;
}

// Sends report by report and stops at the first that fails. The result counts the bytes of the
// reports that went out, so less than len means the rest was not sent.
int TFVT_USBLinker::Write(const QByteArray& Buffer, int len, bool AllowLog)
{
    LogHead(QStringLiteral("Write"), false);
    TLogChildGuard child;
    const QByteArray data = Buffer.left(len);
    int sent = 0;
    while (sent < data.size()) {
        const QByteArray chunk = data.mid(sent, ZidMaxDataPerReport);
        if (!SetOutputReport(ZidDataReportId, chunk, AllowLog))
            break;
        sent += int(chunk.size());
    }
    return sent;
}

int TFVT_USBLinker::Read(QByteArray& Buffer, int len, bool AllowLog)
{
    Buffer.clear();
    const bool log = LogEnabled();
    const qint64 start = MsSinceStart();
    if (log)
        LogWriteLnNavy(QStringLiteral("ZID_USBLinker ReadStr:"));
    TLogChildGuard child;
    if (log) {
        LogWriteLnNavy(QStringLiteral("TimeOut: ") + QString::number(FReadTotalTimeOut) + QStringLiteral(" ms"));
        LogWriteLnNavy(QStringLiteral("BytesToWait: ") + QString::number(len));
    }
    // The time-out applies to each report, so the whole read may last several times as long.
    // Reports are appended whole, so Buffer can end up longer than asked: len 10 with reports of 8
    // bytes returns 16.
    while (Buffer.size() < len) {
        QByteArray part;
        if (GetInputReport(part) == 0)
            break;
        Buffer.append(part);
    }
    if (log) {
        LogHexDump(Buffer, AllowLog, 2048);
        if (Buffer.size() < len) {
            LogWriteLnRed(QStringLiteral("TIMEOUT"));
        } else {
            LogWriteNavy(QStringLiteral("Duration ms: "));
            LogWriteLnGreen(QString::number(MsSinceStart() - start));
            LogWriteLnGreen(QStringLiteral("OK"));
        }
    }
    return int(Buffer.size());
}

// Returns true at once when the device is open. Otherwise it opens and sends CONN, and only a
// valid answer makes the connection; every failure is shown to the user.
bool TFVT_USBLinker::Connect()
{
    FLastErrMsg.clear();
    if (IsDeviceOpen())
        return true;
    LogHead(QStringLiteral("Connect"), true);
    bool ok = false;
    {
        TLogChildGuard child;
        if (OpenDeviceChecked() && SetOutputReport(ZidCommandReportId, QByteArrayLiteral("CONN"), true)) {
            // The answer to CONN gets 1000 ms whatever the caller has set. GetInputReport catches
            // the HID errors itself, so the old value is restored after those as well.
            const int oldTimeout = FReadTotalTimeOut;
            FReadTotalTimeOut = 1000;
            QByteArray answer;
            const int n = GetInputReport(answer);
            FReadTotalTimeOut = oldTimeout;
            // The size is compared first, so an empty answer is never indexed.
            ok = n == 8 && uint8_t(answer[0]) == 0xD7;
            if (ok) {
                QString product;
                try {
                    product = Controller()->ProductName();
                } catch (const EFHidError&) {
                    // A linker without a product string is still the linker.
                }
                // An answer with the bytes shown at VersionText and a product name "X" gives "X
                // V1.02_150312".
                FConnectionId = product + QLatin1Char(' ') + VersionText(answer);
            } else if (FLastErrMsg.isEmpty()) {
                FLastErrMsg = n == 0 ? QStringLiteral("No answer") : QStringLiteral("Invalid answer");
            }
        }
        if (ok && LogEnabled()) {
            LogWriteLnNavy(QStringLiteral("ConID: ") + FConnectionId);
            LogWriteLnNavy(FormatEsc(QStringLiteral("HidDevice: %s"), FHidDevPath));
        }
    }
    if (ok) {
        if (LogEnabled())
            LogAppend(QStringLiteral("OK"), LogColor::Green);
        return true;
    }
    // Closes a device that opened but did not answer properly; if the open itself failed, the path
    // is empty and this does nothing. FOnConnectionLost is therefore called after a failed
    // handshake too. FLastErrMsg survives for the message below.
    if (Controller())
        Disconnect();
    if (LogEnabled())
        LogAppend(FLastErrMsg + QStringLiteral(" FAILED"), LogColor::Red);
    ShowError(FormatEsc(QStringLiteral("Connection to %s failed!\\n\\nError: \"%s\""), QStringLiteral("ZID-Linker"),
                        FLastErrMsg));
    return false;
}

// Opens the device when needed, without the CONN exchange, and leaves it open. No answer is read:
// true means only that the RESET report was written.
bool TFVT_USBLinker::Reset()
{
    FLastErrMsg.clear();
    if (!IsDeviceOpen() && !OpenDeviceChecked())
        return false;
    LogHead(QStringLiteral("Reset"), true);
    bool ok = false;
    {
        TLogChildGuard child;
        ok = SetOutputReport(ZidCommandReportId, QByteArrayLiteral("RESET"), false);
    }
    if (LogEnabled())
        LogResult(ok);
    return ok;
}

bool TFVT_USBLinker::Disconnect()
{
    // Makes repeated calls harmless: the device is closed and the callback run once for each
    // opening.
    if (FHidDevPath.isEmpty())
        return true;
    LogHead(QStringLiteral("DisConnect"), true);
    if (TFHid* hid = Controller()) {
        try {
            hid->Close();
        } catch (const EFHidError&) {
            // Closing a handle that failed is still closing it.
        }
    }
    // Cleared before the callback, so Connected is already false there and a nested Disconnect
    // returns at once. It is also cleared when the controller is gone.
    FHidDevPath.clear();
    if (FOnConnectionLost) {
        LogHead(QStringLiteral("OnConnectionLost"), true);
        FOnConnectionLost(this);
    }
    return true;
}
