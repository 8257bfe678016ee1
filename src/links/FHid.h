#pragma once
// A thin object over the hidapi library, which is loaded at run time by file
// name: a machine without it still runs the program, only without HID
// adapters. The library's functions sit in one table that tests replace
// with a fake one (there is no USB device here).

#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

// The library's enumeration record (its layout, in order).
struct hid_device_info {
    char* path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t* serial_number;
    unsigned short release_number;
    wchar_t* manufacturer_string;
    wchar_t* product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    hid_device_info* next;
};

using hid_device_handle = void*;

// The functions the program uses, resolved by name.
struct THidApi {
    int (*hid_init)();
    int (*hid_exit)();
    hid_device_info* (*hid_enumerate)(unsigned short vendor_id, unsigned short product_id);
    void (*hid_free_enumeration)(hid_device_info* devs);
    hid_device_handle (*hid_open)(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial);
    hid_device_handle (*hid_open_path)(const char* path);
    int (*hid_write)(hid_device_handle dev, const unsigned char* data, size_t length);
    int (*hid_read_timeout)(hid_device_handle dev, unsigned char* data, size_t length, int milliseconds);
    int (*hid_read)(hid_device_handle dev, unsigned char* data, size_t length);
    int (*hid_set_nonblocking)(hid_device_handle dev, int nonblock);
    int (*hid_send_feature_report)(hid_device_handle dev, const unsigned char* data, size_t length);
    int (*hid_get_feature_report)(hid_device_handle dev, unsigned char* data, size_t length);
    void (*hid_close)(hid_device_handle dev);
    int (*hid_get_manufacturer_string)(hid_device_handle dev, wchar_t* string, size_t maxlen);
    int (*hid_get_product_string)(hid_device_handle dev, wchar_t* string, size_t maxlen);
    int (*hid_get_serial_number_string)(hid_device_handle dev, wchar_t* string, size_t maxlen);
    int (*hid_get_indexed_string)(hid_device_handle dev, int string_index, wchar_t* string, size_t maxlen);
    const wchar_t* (*hid_error)(hid_device_handle dev);
};

class EFHidError : public std::runtime_error {
public:
    explicit EFHidError(const QString& message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// The table in use; loads the library on first use. Throws EFHidError with
// the system's text, ": " and the file or function name when it cannot.
const THidApi& LoadHidApi();
// Tests: use this table instead of the library (nullptr: the library again).
void SetHidApiOverride(const THidApi* api);
// The file names tried in order (the hidraw backend, then the libusb one).
QStringList HidApiLibraryNames();
void SetHidApiLibraryNames(const QStringList& names);
// Counted users of the library: the first calls hid_init, the last hid_exit.
void HidInit();
void HidExit();
int HidUsers();

struct TFHidDevice {
    QString DevicePath;
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    uint16_t ReleaseNumber = 0;
    QString SerialNumber;
    QString Manufacturer;
    QString ProductName;
    uint16_t UsagePage = 0;
    uint16_t Usage = 0;
};
using TFHidDevices = QList<TFHidDevice>;

using TFDeviceArrivalEvent = std::function<void(void* Sender, const QString& DeviceName)>;
using TFDeviceRemovedEvent = std::function<void(void* Sender, const QString& DeviceName)>;

// A wide string of the library (32-bit characters): at most 256 characters
// up to the first 0, the low 16 bits of each kept.
QString HidWideToString(const wchar_t* s);

class TFHid {
public:
    TFHid();  // HidInit
    ~TFHid(); // Close, HidExit
    TFHid(const TFHid&) = delete;
    TFHid& operator=(const TFHid&) = delete;

    TFHidDevices Enumerate(int Vendor, int Product);
    void Open(int Vendor, int Product, const QString& SerialNumber);
    void Open(const QString& DevicePath);
    void Close();
    void SetBlockingMode(bool Blocking);
    int Write(const uint8_t* Data, int Size);
    int Write(const QByteArray& Data);
    int Read(uint8_t* Data, int Size);
    int Read(uint8_t* Data, int Size, int Timeout);
    QByteArray Read();
    QByteArray Read(int Timeout);
    int SendFeatureReport(const uint8_t* Data, int Size);
    int SendFeatureReport(const QByteArray& Data);
    int GetFeatureReport(uint8_t* Data, int Size);
    QByteArray GetFeatureReport(uint8_t Report);
    QString Manufacturer();
    QString ProductName();
    QString SerialNumber();
    bool Active() const { return FDevice != nullptr; }
    QString LastError() const;
    QString GetString(int Index) const;
    bool GetHasString(int Index) const;

    TFDeviceArrivalEvent OnDeviceArrival;
    TFDeviceRemovedEvent OnDeviceRemoved;

private:
    void CheckActive() const;
    void CheckInactive() const;
    int Checked(int result) const;

    hid_device_handle FDevice = nullptr;
};
