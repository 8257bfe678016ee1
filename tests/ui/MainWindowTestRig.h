#pragma once
// What the main window tests share: an emulator on a pseudo-terminal (a
// flight controller with pass-through or a 4-way adapter, up to eight ESC
// models named "ESC n" behind it) whose port the program lists, a fixture
// with temporary folders and a settings file, and a scripted UI service
// that also records what each input dialog was pre-filled with.

#include "ScriptedUi.h"
#include "SimRig.h"
#include "TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class TfrmTorvanSuiteMain;

struct TWindowRig {
    enum TKind { FlightCtrl, FourWay };
    TWindowRig(TKind kind, int escs);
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
    // Picks the rig's port in the port row, as a user does.
    void PickPort(TfrmTorvanSuiteMain& w, const TWindowRig& rig);
    // Picks the port and connects with the Connect button.
    void ConnectThroughWindow(TfrmTorvanSuiteMain& w, const TWindowRig& rig);

    TTestFolders Folders;
};
