#pragma once
// What the main window tests share: an emulator on a pseudo-terminal (a
// flight controller with pass-through or a 4-way adapter, up to eight ESC
// models named "ESC n" behind it) whose port the program lists, a fixture
// with temporary folders and a settings file, and a scripted UI service
// that also records what each input dialog was pre-filled with.

#include "FlightCtrlSim.h"
#include "PeopleScreenshot.h"
#include "ScriptedUi.h"
#include "SimRig.h"
#include "TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TfrmTorvanSuiteMain;
class THttpsTestServer;

// The settings of ESC slot n of the rigs ("ESC n", plain fixture settings).
TSimEscConfig WindowEscConfig(int n);
// A firmware image for ESCs like config: as long as their flash, an
// application from 0x2000 made from seed, config's settings section at its
// place, 0xFF elsewhere.
QByteArray WindowFirmwareImage(const TSimEscConfig& config, uint8_t seed, int appBytes = 6000);
// Writes the hex library beside the program with the one image, for ESCs of
// the fixture layout (multi mode, revision 32.80).
void WriteWindowHexLibrary(const QByteArray& image);
// A loopback web service that answers the update check "OK>", set in the
// settings file as the program's server.
std::unique_ptr<THttpsTestServer> StartUpdateServer();

struct TWindowRig {
    enum TKind { FlightCtrl, FourWay };
    // answerDelayMs: every answer of the emulator leaves that much later;
    // fc: the flight controller's configuration (FlightCtrl only).
    TWindowRig(TKind kind, int escs, int answerDelayMs = 0, const TFlightCtrlConfig& fc = {});
    ~TWindowRig();

    TKind Kind;
    std::unique_ptr<TSimRig> Rig;
    // The port as the program lists it ("pts/N").
    QString PortName() const;
};

class TPrefillUi : public TScriptedUi {
public:
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        Prefills << value;
        Captions << caption;
        return TScriptedUi::InputQuery(caption, prompt, value);
    }
    QStringList Prefills;
    QStringList Captions;
};

class TMainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A window on the fixture's settings (no update check, no port scan by
    // timer, a short settle time after pass-through starts).
    std::unique_ptr<TfrmTorvanSuiteMain> NewWindow();
    // A new window on the flight controller, shown and exposed.
    std::unique_ptr<TfrmTorvanSuiteMain> ShowFlightCtrlWindow();
    // Picks the rig's port in the port row, as a user does.
    void PickPort(TfrmTorvanSuiteMain& w, const TWindowRig& rig);
    // Picks the port and connects with the Connect button.
    void ConnectThroughWindow(TfrmTorvanSuiteMain& w, const TWindowRig& rig);

    TTestFolders Folders;
};

// The window tests on a real X server (Xvfb, the xcb platform); skipped on
// any other platform. ctest starts them under xvfb-run (tests/CMakeLists.txt).
class TXvfbWindowFixture : public TMainWindowFixture {
protected:
    void SetUp() override;
};
