/*
 * Plays the radio side of the BLE interface so that tests need no hardware. A request that the
 * connection state or a characteristic's properties rule out returns false at once; answers to the
 * others reach FEvents from timers. The steps build on each other: connecting picks the bridge,
 * service discovery fills Services, and detail discovery opens a service's characteristics to
 * reads, writes and notify switches. Written bytes go through Peer and come back through Notify. A
 * session class at the end puts such a fake into the process-wide interface.
 */
#pragma once
// A fake Bluetooth LE central with serial bridges in it, for tests: it
// answers every request later, on the event loop, as Qt Bluetooth does.
// Bytes written to a bridge go to its peer (an emulator's pure state
// machine); what the peer answers comes back as notifications of the
// bridge's read characteristic, in pieces of NotifySize bytes.

#include "BLEGatt.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct TFakeService {
    QBluetoothUuid Uuid;
    QList<TBLECharacteristicInfo> Characteristics;
};

struct TFakeBridge {
    TBLEDeviceInfo Info;
    int SeenAfterMs = 1;               // when a scan sees it
    QList<TFakeService> Services;
    int MaxWrite = 512;                // longer writes fail
    int NotifySize = 20;
    std::set<QBluetoothUuid> NotifyRefused; // characteristics whose notifications cannot be switched on
    // ConnectDevice still returns true; GattDisconnected then comes in place of GattConnected.
    bool ConnectFails = false;
    // May be empty: writes are then recorded and nothing comes back.
    std::function<QByteArray(const QByteArray&)> Peer;
};

namespace FakeBle {

using P = QLowEnergyCharacteristic;

inline TBLECharacteristicInfo Char(quint16 uuid, P::PropertyTypes props)
{
    return {QBluetoothUuid(uuid), props};
}

inline TFakeService HM10Service()
{
    // The cast picks the 16-bit constructor; a bare int literal would fit the 32-bit one equally
    // well.
    return {QBluetoothUuid(quint16(0xFFE0)),
            {Char(0xFFE1, P::Read | P::WriteNoResponse | P::Write | P::Notify)}};
}

inline TFakeService SpBService()
{
    return {QBluetoothUuid(quint16(0x1000)),
            {Char(0x1001, P::Write), Char(0x1002, P::Notify), Char(0x2A24, P::Read)}};
}

inline TFakeService SpBv2Service()
{
    return {QBluetoothUuid(quint16(0xABF0)), {Char(0xABF1, P::WriteNoResponse), Char(0xABF2, P::Notify)}};
}

// The advert is what a scan shows, the services are what discovery finds, and the two need not
// agree. ConnectDevice looks bridges up by address, so give each its own.
inline TFakeBridge Bridge(const QString& name, const QString& address, int rssi, QList<quint16> advert,
                          QList<TFakeService> services)
{
    TFakeBridge b;
    b.Info.Name = name;
    b.Info.LocalName = name;
    b.Info.Address = address;
    b.Info.Rssi = rssi;
    for (quint16 u : advert)
        b.Info.ServiceUuids << QBluetoothUuid(u);
    b.Services = std::move(services);
    return b;
}

} // namespace FakeBle

// Timers look bridges up by index when they fire, so Bridges must not shrink while a link is up or
// being made.
class TFakeBleGatt : public TBLEGatt {
    using P = QLowEnergyCharacteristic;

public:
    bool Adapter = true;
    int LatencyMs = 1;
    std::vector<TFakeBridge> Bridges;

    // What the bridges saw.
    QList<QByteArray> Writes;    // accepted writes, in order
    // A write to an unknown characteristic, or of a kind it does not offer, returns before it is
    // counted here.
    QList<int> WriteAttempts;    // the length of every write asked for, refused ones too
    // In step with Writes: entry i is the characteristic that took write i.
    QList<QBluetoothUuid> WrittenTo;
    QList<QBluetoothUuid> NotifyOn;
    int Scans = 0;
    int Connects = 0;
    int Disconnects = 0;

    int ConnectedIndex() const { return FConnected; }
    bool Notifying() const { return !FNotifying.isNull(); }

    // A notification from the connected bridge now (after the latency).
    void Notify(const QByteArray& bytes, uint16_t status = GattStatusSuccess, int afterMs = -1)
    {
        // Taken now, not when the timer fires: switching notifications off in between does not
        // hold this one back.
        const QBluetoothUuid c = FNotifying;
        Later(afterMs < 0 ? LatencyMs : afterMs, [this, c, bytes, status] {
            // Set before the event, so a handler that asks CharacteristicValue gets these bytes.
            FValue = bytes;
            if (FEvents)
                FEvents->GattCharacteristicRead(c, bytes, status);
        });
    }

    bool AdapterOn() override { return Adapter; }

    bool StartScan(int timeoutMs) override
    {
        ++Scans;
        // Replacing the object destroys the old one and with it the timers of an earlier scan.
        FScan = std::make_unique<QObject>();
        for (const TFakeBridge& b : Bridges) {
            // A copy, so the timer does not depend on Bridges staying as it is.
            const TBLEDeviceInfo info = b.Info;
            QTimer::singleShot(b.SeenAfterMs, FScan.get(), [this, info] {
                if (FEvents)
                    FEvents->GattDeviceDiscovered(info);
            });
        }
        QTimer::singleShot(timeoutMs, FScan.get(), [this] {
            if (FEvents)
                FEvents->GattScanFinished();
        });
        return true;
    }
    // Drops the finish timer along with the finds, so no GattScanFinished follows.
    void StopScan() override { FScan.reset(); }

    bool ConnectDevice(const TBLEDeviceInfo& device) override
    {
        int index = -1;
        for (int i = 0; i < int(Bridges.size()); ++i)
            if (Bridges[size_t(i)].Info.Address == device.Address)
                index = i;
        if (index < 0)
            return false;
        ++Connects;
        // The old link's state goes at once, not in the timer: until GattConnected, Services is
        // empty and other requests on the link are refused.
        FConnected = -1;
        FServicesKnown = false;
        FDetails.clear();
        FNotifying = QBluetoothUuid();
        Later(LatencyMs, [this, index] {
            if (Bridges[size_t(index)].ConnectFails) {
                if (FEvents)
                    FEvents->GattDisconnected();
                return;
            }
            FConnected = index;
            if (FEvents)
                FEvents->GattConnected();
        });
        return true;
    }

    void DisconnectDevice() override
    {
        ++Disconnects;
        // The link counts as up until this fires. What was discovered stays stored, but nothing
        // reads it while FConnected is -1, and the next ConnectDevice empties it.
        Later(LatencyMs, [this] {
            FConnected = -1;
            FNotifying = QBluetoothUuid();
            if (FEvents)
                FEvents->GattDisconnected();
        });
    }

    bool DiscoverServices() override
    {
        if (FConnected < 0)
            return false;
        Later(LatencyMs, [this] {
            FServicesKnown = true;
            if (FEvents)
                FEvents->GattServicesDiscovered();
        });
        return true;
    }

    QList<QBluetoothUuid> Services() const override
    {
        QList<QBluetoothUuid> out;
        if (FConnected >= 0 && FServicesKnown)
            for (const TFakeService& s : Bridge().Services)
                out << s.Uuid;
        return out;
    }

    bool DiscoverServiceDetails(const QBluetoothUuid& service) override
    {
        // Services is empty before service discovery has answered, so this also enforces the order
        // of the two steps.
        if (!Services().contains(service))
            return false;
        Later(LatencyMs, [this, service] {
            FDetails.insert(service);
            if (FEvents)
                FEvents->GattServiceDetailsDiscovered(service, true);
        });
        return true;
    }

    QList<TBLECharacteristicInfo> Characteristics(const QBluetoothUuid& service) const override
    {
        if (FConnected < 0 || !FDetails.count(service))
            return {};
        for (const TFakeService& s : Bridge().Services)
            if (s.Uuid == service)
                return s.Characteristics;
        return {};
    }

    bool SetNotify(const QBluetoothUuid& service, const QBluetoothUuid& characteristic, bool on) override
    {
        const TBLECharacteristicInfo* c = Find(service, characteristic);
        if (!c || !(c->Properties & (P::Notify | P::Indicate)))
            return false;
        // Looked up now, as the link may be gone when the timer fires and Bridge() would then have
        // no valid index.
        const bool refused = Bridge().NotifyRefused.count(characteristic) > 0;
        Later(LatencyMs, [this, characteristic, on, refused] {
            if (!refused) {
                // One characteristic is remembered at a time: switching on a second replaces the
                // first, and switching off clears whichever is held.
                FNotifying = on ? characteristic : QBluetoothUuid();
                if (on)
                    NotifyOn << characteristic;
            }
            if (FEvents)
                FEvents->GattNotifyChanged(characteristic, on, refused ? uint16_t(3) : GattStatusSuccess);
        });
        return true;
    }

    bool WriteCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic,
                             const QByteArray& data, bool withResponse) override
    {
        const TBLECharacteristicInfo* c = Find(service, characteristic);
        // The kind of write must match: 0x1001 of SpBService takes writes with response only,
        // 0xABF1 of SpBv2Service only those without.
        if (!c || !(c->Properties & (withResponse ? P::Write : P::WriteNoResponse)))
            return false;
        WriteAttempts << int(data.size());
        // The limit itself still fits: with MaxWrite 512, 512 bytes pass and 513 do not.
        const bool fits = data.size() <= Bridge().MaxWrite;
        if (!withResponse && !fits)
            return false; // the platform refuses to send it
        // A write with response that is too long skips this block but still returns true; its
        // failure arrives as status 13 in GattCharacteristicWritten.
        if (fits) {
            Writes << data;
            WrittenTo << characteristic;
            // Peer runs inside this call; only its answer waits for the latency.
            if (Bridge().Peer)
                Answer(Bridge().Peer(data));
        }
        if (withResponse) {
            Later(LatencyMs, [this, characteristic, fits] {
                if (FEvents)
                    FEvents->GattCharacteristicWritten(characteristic, fits ? GattStatusSuccess : uint16_t(13));
            });
        }
        return true;
    }

    bool ReadCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic) override
    {
        const TBLECharacteristicInfo* c = Find(service, characteristic);
        if (!c || !(c->Properties & P::Read))
            return false;
        // FValue is left alone, so CharacteristicValue goes on giving the last notification.
        Later(LatencyMs, [this, characteristic] {
            if (FEvents)
                FEvents->GattCharacteristicRead(characteristic, QByteArrayLiteral("FakeBridge 1.0"), GattStatusSuccess);
        });
        return true;
    }

    QByteArray CharacteristicValue(const QBluetoothUuid&, const QBluetoothUuid&) const override { return FValue; }

    QByteArray AllWritten() const
    {
        // Joined, so a test can compare the byte stream however the sender cut it up.
        QByteArray all;
        for (const QByteArray& w : Writes)
            all += w;
        return all;
    }

private:
    // Needs a live connection: -1 would turn into a huge index. Callers check FConnected or go
    // through Find first.
    const TFakeBridge& Bridge() const { return Bridges[size_t(FConnected)]; }

    // The pointer leads into Bridges and holds only while that is unchanged; callers use it before
    // they return.
    const TBLECharacteristicInfo* Find(const QBluetoothUuid& service, const QBluetoothUuid& characteristic) const
    {
        if (FConnected < 0 || !FDetails.count(service))
            return nullptr;
        for (const TFakeService& s : Bridge().Services)
            if (s.Uuid == service)
                for (const TBLECharacteristicInfo& c : s.Characteristics)
                    if (c.Uuid == characteristic)
                        return &c;
        return nullptr;
    }

    void Answer(const QByteArray& bytes)
    {
        // At least 1, or a NotifySize of 0 would never advance the loop. With 20, an answer of 45
        // bytes goes out as 20, 20 and 5; an empty one sends nothing.
        const int size = qMax(1, Bridge().NotifySize);
        for (qsizetype i = 0; i < bytes.size(); i += size)
            Notify(bytes.mid(i, size));
    }

    // FContext as receiver ties the callbacks to the fake: they capture this, and destroying the
    // fake cancels those still pending.
    void Later(int ms, std::function<void()> f) { QTimer::singleShot(ms, FContext.get(), std::move(f)); }

    std::unique_ptr<QObject> FContext = std::make_unique<QObject>();
    // Apart from FContext, so that ending a scan leaves the other pending answers alone.
    std::unique_ptr<QObject> FScan;
    int FConnected = -1;
    bool FServicesKnown = false;
    std::set<QBluetoothUuid> FDetails;
    QBluetoothUuid FNotifying;
    QByteArray FValue;
};

#include "BLEInterface.h"
#include "SerialPort.h"

// A test's use of the process-wide bridge: scans end after 100 ms, and Qt
// Bluetooth is back in place when the test ends.
class TFakeBleSession {
public:
    TFakeBleSession() : FOldScanTime(BLEScanTime) { BLEScanTime = 100; }
    ~TFakeBleSession()
    {
        BLEScanTime = FOldScanTime;
        ResetBLEInterfaceInstance();
    }
    // A copy would restore the scan time and reset the interface a second time.
    TFakeBleSession(const TFakeBleSession&) = delete;
    TFakeBleSession& operator=(const TFakeBleSession&) = delete;

    // The process-wide bridge on a fake central with one HM-10 bridge,
    // "HMSoft", whose bytes go to peer.
    TFakeBleGatt& Install(std::function<QByteArray(const QByteArray&)> peer)
    {
        auto gatt = std::make_unique<TFakeBleGatt>();
        // Taken before ownership moves to the interface; do not use it after the next reset.
        TFakeBleGatt& fake = *gatt;
        fake.Bridges = {FakeBle::Bridge(QStringLiteral("HMSoft"), QStringLiteral("00:11:22:33:44:55"), -50, {0xFFE0},
                                        {FakeBle::HM10Service()})};
        fake.Bridges[0].Peer = std::move(peer);
        ResetBLEInterfaceInstance(std::move(gatt));
        return fake;
    }

private:
    int FOldScanTime;
};
