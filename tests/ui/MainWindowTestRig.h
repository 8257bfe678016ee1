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

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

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

// torvan-sim as a process of its own, a flight controller with pass-through
// on a pseudo-terminal linked at a path of this test, listed by the program
// while it lives. It prints every flash operation of its ESCs into a file
// and keeps their flash in another.
class TSimProcess {
public:
    explicit TSimProcess(int escs);
    ~TSimProcess();

    // Unplugged: the process dies at once and leaves its link dangling,
    // as an unplugged adapter's device node goes.
    void Kill();
    // Kills the process from a thread of its own once the emulator has
    // printed a flash operation containing what (the GUI thread is inside
    // the operation then).
    void KillOnOp(const QString& what);
    // Kills the process from a thread of its own ms from now (the GUI
    // thread is inside the operation then).
    void KillAfter(int ms);
    QByteArray Flash() const;
    QString Ops() const;

    QString Link, OpsPath, FlashPath;
    std::atomic<bool> Killed{false};
    QElapsedTimer KilledAt; // valid once Killed is set

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    std::thread FWatch;
    std::atomic<bool> FKilling{false};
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
    // A new window shown with the flight-controller interface on the
    // emulator process's port.
    std::unique_ptr<TfrmTorvanSuiteMain> WindowOnPort(const TSimProcess& sim);
    // The same on the port of that path (listed by the program).
    std::unique_ptr<TfrmTorvanSuiteMain> WindowOnPort(const QString& port);
    // Picks the rig's port in the port row, as a user does.
    void PickPort(TfrmTorvanSuiteMain& w, const TWindowRig& rig);
    // Picks the port and connects with the Connect button.
    void ConnectThroughWindow(TfrmTorvanSuiteMain& w, const TWindowRig& rig);
    // Clicks Read Setup through the X server and waits until the read is done.
    void ReadSetupWithClick(TfrmTorvanSuiteMain& w);
    // The setups of the selected ESCs saved to a file, Motor Timing set to
    // timing in it, and loaded from it with No to writing them now: the
    // program holds them, the ESCs do not.
    void LoadSetupsNotWritten(TfrmTorvanSuiteMain& w, int timing);

    TTestFolders Folders;
};

// The window tests on a real X server (Xvfb, the xcb platform); skipped on
// any other platform. ctest starts them under xvfb-run (tests/CMakeLists.txt).
class TXvfbWindowFixture : public TMainWindowFixture {
protected:
    void SetUp() override;
};

// The same under a window manager, which frames and places the windows
// (ctest runs these with openbox, option WM).
class TXvfbWmWindowFixture : public TXvfbWindowFixture {
protected:
    void SetUp() override;
};

// The window tests on a real X server with the user's mouse and keys
// (RealInput); skipped where the X server has no XTest.
class TXvfbInputWindowFixture : public TXvfbWindowFixture {
protected:
    void SetUp() override;
};
