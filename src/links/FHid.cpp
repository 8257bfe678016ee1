/*
 * Reaches the hidapi C library through a table of function pointers resolved at run time, and
 * wraps one device handle on top of it. The loader state and the user count are shared by the
 * whole process under one mutex. Each wrapper object counts as a user: the first initializes the
 * library and the last shuts it down. Device calls first check that a handle is open, then fetch
 * the table and call through it without holding the mutex. Failures reach callers as EFHidError,
 * except from the raw pointer overloads, which hand back the library's own result.
 */
#include "FHid.h"

#include <QLibrary>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The order must match the members of THidApi, because the loader stores the pointers by position.
// The assertion below compares only the sizes, so two swapped names would still compile.
const char* const FunctionNames[] = {
    "hid_init", "hid_exit", "hid_enumerate", "hid_free_enumeration", "hid_open", "hid_open_path",
    "hid_write", "hid_read_timeout", "hid_read", "hid_set_nonblocking", "hid_send_feature_report",
    "hid_get_feature_report", "hid_close", "hid_get_manufacturer_string", "hid_get_product_string",
    "hid_get_serial_number_string", "hid_get_indexed_string", "hid_error",
};
static_assert(sizeof(THidApi) == sizeof(FunctionNames) / sizeof(FunctionNames[0]) * sizeof(void*),
              "one table entry per function name");

// Guards the variables below. It is not recursive: functions ending in Locked expect it to be held
// already, and Api() must not be called while holding it.
std::mutex ApiMutex;
const THidApi* ApiOverride = nullptr;
std::unique_ptr<QLibrary> Library;
THidApi LoadedApi{};
bool Loaded = false;
int Users = 0;
// Tried in order; the first one that loads is used.
QStringList LibraryNames = {QStringLiteral("libhidapi-hidraw.so.0"), QStringLiteral("libhidapi-libusb.so.0")};

void LoadLibraryLocked()
{
    if (Loaded)
        return;
    QString error;
    for (const QString& name : LibraryNames) {
        auto lib = std::make_unique<QLibrary>(name);
        if (!lib->load()) {
            // Keeps the first failure, so the final error speaks of the preferred library rather
            // than the last one tried.
            if (error.isEmpty())
                error = lib->errorString() + QStringLiteral(": ") + name;
            continue;
        }
        // Filled locally and published only once every name has resolved, so a failure leaves the
        // shared state as it was. A library that loads but lacks a function ends the search with
        // an error; the next name is not tried.
        THidApi api{};
        void** slot = reinterpret_cast<void**>(&api);
        for (const char* fn : FunctionNames) {
            QFunctionPointer p = lib->resolve(fn);
            if (!p) {
                const QString text = lib->errorString() + QStringLiteral(": ") + QString::fromLatin1(fn);
                // Destroying a QLibrary does not unload it, so this has to be explicit.
                lib->unload();
                throw EFHidError(text);
            }
            *slot++ = reinterpret_cast<void*>(p);
        }
        Library = std::move(lib);
        LoadedApi = api;
        Loaded = true;
        return;
    }
    throw EFHidError(error.isEmpty() ? QStringLiteral("No HID library name") : error);
}

const THidApi& ApiLocked()
{
    // Checked first, so with an override in place no library is loaded.
    if (ApiOverride)
        return *ApiOverride;
    LoadLibraryLocked();
    return LoadedApi;
}

const THidApi& Api()
{
    std::lock_guard lock(ApiMutex);
    return ApiLocked();
}

} // namespace

EFHidError::EFHidError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}

const THidApi& LoadHidApi()
{
    return Api();
}

// Stores the pointer without copying, so the table must outlive its use. The count restarts at
// zero, which makes the next HidInit call hid_init on the table then in force.
void SetHidApiOverride(const THidApi* api)
{
    std::lock_guard lock(ApiMutex);
    ApiOverride = api;
    Users = 0;
}

QStringList HidApiLibraryNames()
{
    std::lock_guard lock(ApiMutex);
    return LibraryNames;
}

// While the library is in use, the new names are only stored. HidExit does not unload, so the
// loaded library stays until a call here finds no users.
void SetHidApiLibraryNames(const QStringList& names)
{
    std::lock_guard lock(ApiMutex);
    LibraryNames = names;
    // Only a library that is not in use is let go.
    if (Loaded && Users == 0) {
        Library->unload();
        Library.reset();
        Loaded = false;
    }
}

void HidInit()
{
    std::lock_guard lock(ApiMutex);
    const THidApi& api = ApiLocked();
    // The count rises only after success, so a failed first call can be repeated. With two users
    // it goes 0, 1, 2 and hid_init runs once; on the way back only the step from 1 to 0 runs
    // hid_exit.
    if (Users == 0 && api.hid_init() == -1)
        throw EFHidError(QStringLiteral("Can't initialize HIDAPI library"));
    ++Users;
}

void HidExit()
{
    std::lock_guard lock(ApiMutex);
    if (Users <= 0)
        return;
    --Users;
    if (Users == 0 && ApiLocked().hid_exit() == -1)
        throw EFHidError(QStringLiteral("Can't uninitialize HIDAPI library"));
}

int HidUsers()
{
    std::lock_guard lock(ApiMutex);
    return Users;
}

QString HidWideToString(const wchar_t* s)
{
    QString out;
    if (!s)
        return out;
    // The bound keeps a full 256-character buffer without a terminator from being overrun.
    for (int i = 0; i < 256 && s[i] != 0; ++i)
        out.append(QChar(char16_t(uint32_t(s[i]) & 0xFFFF)));
    return out;
}

// -- TFHid ------------------------------------------------------------------------

TFHid::TFHid()
{
    // If this throws, the destructor does not run, so the count stays balanced.
    HidInit();
}

TFHid::~TFHid()
{
    // The handle is closed before the library may shut down. An exception leaving a destructor
    // would end the program.
    try {
        Close();
        HidExit();
    } catch (const EFHidError&) {
        // Nothing more to do about a library that will not let go.
    }
}

void TFHid::CheckActive() const
{
    if (!FDevice)
        throw EFHidError(QStringLiteral("Can't perform this operation on an inactive HID device"));
}

void TFHid::CheckInactive() const
{
    if (FDevice)
        throw EFHidError(QStringLiteral("Can't perform this operation on an active HID device"));
}

// Only -1 counts as failure; 0 passes through. LastError needs an open device, so callers check
// for one first.
int TFHid::Checked(int result) const
{
    if (result == -1)
        throw EFHidError(LastError());
    return result;
}

TFHidDevices TFHid::Enumerate(int Vendor, int Product)
{
    const THidApi& api = Api();
    TFHidDevices list;
    hid_device_info* first = api.hid_enumerate(uint16_t(Vendor), uint16_t(Product));
    for (hid_device_info* d = first; d; d = d->next) {
        TFHidDevice dev;
        dev.DevicePath = d->path ? QString::fromUtf8(d->path) : QString();
        dev.Vendor = d->vendor_id;
        dev.Product = d->product_id;
        dev.ReleaseNumber = d->release_number;
        dev.SerialNumber = HidWideToString(d->serial_number);
        dev.Manufacturer = HidWideToString(d->manufacturer_string);
        dev.ProductName = HidWideToString(d->product_string);
        dev.UsagePage = d->usage_page;
        dev.Usage = d->usage;
        list.append(dev);
    }
    // Everything was copied into the list above, so the records can go. A null result simply gives
    // an empty list.
    if (first)
        api.hid_free_enumeration(first);
    return list;
}

void TFHid::Open(int Vendor, int Product, const QString& SerialNumber)
{
    CheckInactive();
    std::vector<wchar_t> serial;
    for (QChar c : SerialNumber)
        serial.push_back(wchar_t(c.unicode()));
    serial.push_back(0);
    // A null serial number lets hidapi take the first device matching vendor and product.
    FDevice = Api().hid_open(uint16_t(Vendor), uint16_t(Product), SerialNumber.isEmpty() ? nullptr : serial.data());
    if (!FDevice)
        throw EFHidError(QStringLiteral("Can't open HID device"));
}

void TFHid::Open(const QString& DevicePath)
{
    CheckInactive();
    FDevice = Api().hid_open_path(DevicePath.toUtf8().constData());
    if (!FDevice)
        throw EFHidError(QStringLiteral("Can't open HID device"));
}

void TFHid::Close()
{
    if (!FDevice)
        return;
    Api().hid_close(FDevice);
    // Makes a second Close harmless and lets Open be used again.
    FDevice = nullptr;
}

void TFHid::SetBlockingMode(bool Blocking)
{
    CheckActive();
    // The library's flag means non-blocking, hence the inversion.
    Checked(Api().hid_set_nonblocking(FDevice, Blocking ? 0 : 1));
}

int TFHid::Write(const uint8_t* Data, int Size)
{
    CheckActive();
    return Api().hid_write(FDevice, Data, size_t(Size));
}

int TFHid::Write(const QByteArray& Data)
{
    return Checked(Write(reinterpret_cast<const uint8_t*>(Data.constData()), int(Data.size())));
}

int TFHid::Read(uint8_t* Data, int Size)
{
    CheckActive();
    return Api().hid_read(FDevice, Data, size_t(Size));
}

int TFHid::Read(uint8_t* Data, int Size, int Timeout)
{
    CheckActive();
    return Api().hid_read_timeout(FDevice, Data, size_t(Size), Timeout);
}

QByteArray TFHid::Read()
{
    QByteArray buf(256, '\0');
    const int n = Checked(Read(reinterpret_cast<uint8_t*>(buf.data()), int(buf.size())));
    // Cuts the buffer to the bytes received: a 64-byte report gives 64 bytes, and no pending
    // report in non-blocking mode gives an empty array.
    return buf.left(n);
}

QByteArray TFHid::Read(int Timeout)
{
    QByteArray buf(256, '\0');
    const int n = Checked(Read(reinterpret_cast<uint8_t*>(buf.data()), int(buf.size()), Timeout));
    return buf.left(n);
}

int TFHid::SendFeatureReport(const uint8_t* Data, int Size)
{
    CheckActive();
    return Api().hid_send_feature_report(FDevice, Data, size_t(Size));
}

int TFHid::SendFeatureReport(const QByteArray& Data)
{
    return Checked(SendFeatureReport(reinterpret_cast<const uint8_t*>(Data.constData()), int(Data.size())));
}

int TFHid::GetFeatureReport(uint8_t* Data, int Size)
{
    CheckActive();
    return Api().hid_get_feature_report(FDevice, Data, size_t(Size));
}

QByteArray TFHid::GetFeatureReport(uint8_t Report)
{
    QByteArray buf(256, '\0');
    // hidapi expects the report number in the first byte of the request.
    buf[0] = char(Report);
    const int n = Checked(GetFeatureReport(reinterpret_cast<uint8_t*>(buf.data()), int(buf.size())));
    return buf.left(n);
}

QString TFHid::Manufacturer()
{
    CheckActive();
    wchar_t buf[256] = {};
    Checked(Api().hid_get_manufacturer_string(FDevice, buf, 256));
    return HidWideToString(buf);
}

QString TFHid::ProductName()
{
    CheckActive();
    wchar_t buf[256] = {};
    Checked(Api().hid_get_product_string(FDevice, buf, 256));
    return HidWideToString(buf);
}

QString TFHid::SerialNumber()
{
    CheckActive();
    wchar_t buf[256] = {};
    Checked(Api().hid_get_serial_number_string(FDevice, buf, 256));
    return HidWideToString(buf);
}

QString TFHid::LastError() const
{
    CheckActive();
    return QStringLiteral("Error");
}

QString TFHid::GetString(int) const
{
    CheckActive();
    return QString();
}

bool TFHid::GetHasString(int) const
{
    CheckActive();
    return false;
}
