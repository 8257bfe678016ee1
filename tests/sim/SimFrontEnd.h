#pragma once
// A front end is the protocol an emulator speaks on its line (bootloader,
// 4-way interface, flight controller, ...). It plugs into a TSimRig: the rig
// hands it the bytes the host sent and it answers with TSimRig::Send; the
// rig's ESC models are its devices. All calls come on the rig's thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TSimRig;

class TSimFrontEnd {
public:
    virtual ~TSimFrontEnd() = default;
    virtual QString Name() const = 0;
    // Runs once on the rig's thread before the first byte.
    virtual void Started(TSimRig& /*rig*/) {}
    // Bytes from the host as they arrived: a frame may come in pieces, or
    // several frames in one piece.
    virtual void Receive(TSimRig& rig, const QByteArray& bytes) = 0;
    // For protocols with time-outs: when IdleMs() >= 0, Idle runs once after
    // that many ms without a byte from the host.
    virtual int IdleMs() const { return -1; }
    virtual void Idle(TSimRig& /*rig*/) {}
};

// The simplest device: sends back every byte it gets, as one answer per
// piece received. Serves transport tests and manual tries of a port.
class TEchoFrontEnd : public TSimFrontEnd {
public:
    QString Name() const override { return QStringLiteral("echo"); }
    void Receive(TSimRig& rig, const QByteArray& bytes) override;
};

// The front ends torvan-sim offers, by name; each protocol adds its own here.
QStringList SimFrontEndNames();
// nullptr for an unknown name.
std::unique_ptr<TSimFrontEnd> CreateSimFrontEnd(const QString& name);
