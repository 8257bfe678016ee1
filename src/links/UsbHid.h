#pragma once
// The one process-wide HID controller: it enumerates HID devices and keeps
// the device paths of the two adapter types the program knows. Without a
// usable hidapi library the controller has no TFHid: HID adapters are then
// simply never found, and the log says why.

#include "FHid.h"

#include <QObject>
#include <QStringList>
#include <memory>

constexpr uint16_t ZidLinkerVendorId = 0x10C4;
constexpr uint16_t ZidLinkerProductId = 0x8468;
constexpr uint16_t EagleTreeVectorVendorId = 0x0461;
constexpr uint16_t EagleTreeVectorProductId = 0x0006;

class THidMain : public QObject {
    Q_OBJECT
public:
    explicit THidMain(QObject* AOwner = nullptr);
    ~THidMain() override;

    void StartHidController();
    void StopHidController();
    void EnumHidDevices(int Vendor, int Product);

    const QStringList& ZIDLinkPathList() const { return FFVTLinkPathList; }
    const QStringList& EagleTreeVectorPathList() const { return FEagleTreeVectorPathList; }
    // nullptr when hidapi is missing or failed to start.
    TFHid* Controller() const { return FHidCntrl.get(); }
    // Why the controller could not start (empty when it did).
    QString StartError() const { return FStartError; }

private:
    std::unique_ptr<TFHid> FHidCntrl;
    QStringList FFVTLinkPathList;
    QStringList FEagleTreeVectorPathList;
    QString FStartError;
};

// The process-wide instance.
bool HidMainExists();
THidMain* HidMain();
THidMain* CreateHidMain();
void FreeHidMain();
