/*
 * Keeps the one HID controller of the process and sorts what an enumeration finds into two path
 * lists, one for each known adapter type. CreateHidMain makes the instance, whose constructor
 * starts the controller; a failed start leaves FHidCntrl empty, and enumerations then end with
 * empty lists. The lists are filled by EnumHidDevices alone, so it has to run before a path can be
 * looked up.
 */
#include "UsbHid.h"

#include "MsgLog.h"
#include "StringFormat.h"

namespace {

THidMain* Instance = nullptr;
// True just while FreeHidMain deletes the instance: HidMainExists then answers false although
// Instance still points to the dying object.
bool Destroying = false;
bool Finalizing = false; // program end: the log may be gone already

// Pads to four digits, so 0x0461 gives "0461" and not "461".
QString Hex4(uint16_t v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

THidMain::THidMain(QObject* AOwner) : QObject(AOwner)
{
    StartHidController();
}

THidMain::~THidMain()
{
    StopHidController();
}

void THidMain::StartHidController()
{
    // A running controller is kept as it is; after a failed start the pointer is empty, so another
    // call tries again.
    if (FHidCntrl)
        return;
    if (LogEnabled()) {
        LogWriteNavy(QStringLiteral("HidMain "));
        LogWriteLnGreen(QStringLiteral("HID controller start"));
    }
    TLogChildGuard child;
    FStartError.clear();
    try {
        FHidCntrl = std::make_unique<TFHid>();
    } catch (const EFHidError& e) {
        // No HID adapters then, but the program goes on.
        FStartError = e.Message();
        if (LogEnabled())
            LogWriteLnRed(QStringLiteral("HID adapters disabled: ") + FStartError);
    }
    FFVTLinkPathList.clear();
    FEagleTreeVectorPathList.clear();
}

void THidMain::StopHidController()
{
    if (!FHidCntrl)
        return;
    // Finalizing is tested first, so at program end not even LogEnabled is called.
    if (!Finalizing && LogEnabled()) {
        LogWriteNavy(QStringLiteral("HidMain "));
        LogWriteLnGreen(QStringLiteral("HID controller stop"));
    }
    FHidCntrl.reset();
}

void THidMain::EnumHidDevices(int Vendor, int Product)
{
    // Emptied before any early return, so a failed enumeration leaves no paths from an earlier
    // one.
    FFVTLinkPathList.clear();
    FEagleTreeVectorPathList.clear();
    if (!FHidCntrl)
        return;
    TFHidDevices devices;
    try {
        devices = FHidCntrl->Enumerate(Vendor, Product);
    } catch (const EFHidError& e) {
        if (LogEnabled())
            LogWriteLnRed(QStringLiteral("HID enumeration failed: ") + e.Message());
        return;
    }
    const bool detail = LogEnabled() && LogLevel > 1;
    std::unique_ptr<TLogChildGuard> group;
    if (detail) {
        LogWriteNavy(QStringLiteral("HidMain "));
        LogWriteLnGreen(QStringLiteral("Enumerate"));
        group = std::make_unique<TLogChildGuard>();
    }
    for (const TFHidDevice& d : devices) {
        if (detail) {
            LogWriteNavy(QStringLiteral(" VID: $"));
            LogWriteFuchsia(Hex4(d.Vendor));
            LogWriteNavy(QStringLiteral(" PID: $"));
            LogWriteLnFuchsia(Hex4(d.Product));
        }
        // Stays null for a device that is neither adapter type; such a device is skipped.
        QStringList* list = nullptr;
        QString text;
        if (d.Vendor == ZidLinkerVendorId && d.Product == ZidLinkerProductId) {
            list = &FFVTLinkPathList;
            text = QStringLiteral("ZID-USB-Link found ");
        } else if (d.Vendor == EagleTreeVectorVendorId && d.Product == EagleTreeVectorProductId) {
            list = &FEagleTreeVectorPathList;
            text = QStringLiteral("EeagleTree MicroVector found ");
        }
        if (!list)
            continue;
        list->append(d.DevicePath);
        if (LogEnabled()) {
            LogWriteNavy(QStringLiteral("HIDMain: "));
            LogWriteGreen(text);
            LogWriteLnFuchsia(QStringLiteral("#") + QString::number(list->size()));
        }
    }
}

bool HidMainExists()
{
    return Instance && !Destroying;
}

THidMain* HidMain()
{
    return Instance;
}

THidMain* CreateHidMain()
{
    if (!HidMainExists()) {
        Destroying = false;
        Instance = new THidMain(nullptr);
    }
    return Instance;
}

void FreeHidMain()
{
    if (!Instance)
        return;
    Destroying = true;
    delete Instance;
    Instance = nullptr;
    Destroying = false;
}

namespace {
// Its destructor runs at program end and sets Finalizing before the instance is freed, so the stop
// goes unlogged.
struct THidMainFinalizer {
    ~THidMainFinalizer()
    {
        Finalizing = true;
        FreeHidMain();
    }
} HidMainFinalizer;
} // namespace
