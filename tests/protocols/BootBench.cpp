/*
 * Builds and tears down a bench where the bootloader interface talks to an emulated ESC through a
 * tty. The rig must start first, since its port path goes into an environment variable that the
 * port enumeration then picks up. That variable belongs to the whole process, so two benches alive
 * at once would overwrite each other's entry.
 */
#include "BootBench.h"

#include "SettingsFixtures.h"

#include <gtest/gtest.h>

TSimEscConfig BootEscConfig(uint16_t mcuId, uint8_t bootRev, bool encipher, const QByteArray& name)
{
    SettingsFixtures::TBlockParams params;
    params.McuId = mcuId;
    params.Name = name;
    TSimEscConfig c = SimEscConfig(params, encipher);
    c.BootloaderRev = bootRev;
    return c;
}

TBootBench::TBootBench(const TSimEscConfig& esc, const TBootloaderFrontEndConfig& fe, bool echo)
{
    auto frontEnd = std::make_unique<TBootloaderFrontEnd>(fe);
    // Taken before the move below; the rig owns the front end, so this pointer is valid only while
    // Rig lives.
    FrontEnd = frontEnd.get();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), TSimRigOptions().WithEsc(esc).WithEcho(echo));
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
    Link = std::make_unique<TTVBInterface>();
    // The emulator is ready for the signature at once.
    Link->Bootloader()->SetBootInitPauseMs(10);
    Link->EnumComPorts(false);
    Link->SetPort(Rig->PortPath());
    Link->SetOneWire(echo);
    EXPECT_GE(Link->PortIndex(), 0) << "the emulator is in the port list";
}

TBootBench::~TBootBench()
{
    Link.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

QStringList TBootBench::Notes() const
{
    QStringList notes;
    for (const TSimEvent& e : Rig->Journal().Events())
        if (e.Kind == TSimEvent::Note && e.What.startsWith(QStringLiteral("boot")))
            notes << e.What;
    return notes;
}
