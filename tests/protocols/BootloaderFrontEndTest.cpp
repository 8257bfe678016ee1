// The bootloader emulator itself, spoken to with raw bytes over its tty (no
// client code of ours but the serial port): what each frame is answered with.

#include "BootloaderFrontEnd.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Frames are built from hex text, sealed with the emulator's own CRC, sent over a real serial port
// to an emulator running in a rig, and the raw answers compared byte for byte. The bench struct
// starts the rig, opens the port and turns one request into one answer; tests also look at the
// emulator's state through a pointer it keeps. Order matters throughout: the signature has to be
// sent before commands are answered, and address and buffer persist from one frame to the next.
uint16_t Crc(const QByteArray& b)
{
    return TBootloaderFrontEnd::Crc(b);
}

QByteArray WithCrc(QByteArray b)
{
    const uint16_t crc = Crc(b);
    // Low byte first: for "Torvan" the CRC 0x038B goes out as 8B 03.
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}

// fromHex skips characters that are not hex digits, so the tables can space their bytes for
// reading.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

struct TRawBench {
    explicit TRawBench(const TBootloaderFrontEndConfig& fe = {})
    {
        auto frontEnd = std::make_unique<TBootloaderFrontEnd>(fe);
        // Taken before the move, since the rig owns the front end afterwards; the pointer is good
        // only while Rig lives.
        FrontEnd = frontEnd.get();
        Rig = std::make_unique<TSimRig>(std::move(frontEnd), TSimRigOptions());
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a constructor; a
        // failed start is recorded and the test runs on.
        EXPECT_TRUE(Rig->Start());
        qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
        Port.EnumComPorts(false);
        Port.SetPort(Rig->PortPath());
        EXPECT_TRUE(Port.Open(false));
        Port.SetReadTotalTimeoutConstant(100);
    }
    ~TRawBench()
    {
        Port.Close();
        Rig->Stop();
        qunsetenv(ExtraPortsEnvVar);
    }
    // Sends bytes and waits for the answer's expected bytes (on a busy
    // machine the emulator may take its time); a byte more that follows
    // comes back with them.
    QByteArray Ask(const QByteArray& bytes, int expected)
    {
        EXPECT_TRUE(Port.WriteBytes(bytes));
        QByteArray answer;
        // With 0 expected the 5 s wait is skipped, so a check for silence costs only the short
        // read below.
        if (expected > 0) {
            Port.SetReadTotalTimeoutConstant(5000);
            Port.ReadBytes(answer, expected);
        }
        Port.SetReadTotalTimeoutConstant(100);
        QByteArray more;
        Port.ReadBytes(more, 1);
        return answer + more;
    }
    // The boot signature frame; answers the boot information.
    QByteArray Sign() { return Ask(Hex("0000000000000000") + QByteArray(1, 0x0D) + WithCrc("Torvan"), 9); }

    TBootloaderFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    TSerialPort Port;
};

TEST(BootloaderEmulator, AnswersEachFrameWithItsCode)
{
    TTestFolders folders;
    TRawBench bench;
    // Before the signature nothing is answered, not even a well-made command.
    EXPECT_TRUE(bench.Ask(WithCrc(Hex("FF 00 20 00")), 0).isEmpty());
    // Read as "471", revision 0x69, MCU id 0x3306, version 1, 8 pages and the success code 0x30.
    EXPECT_EQ(bench.Sign(), Hex("34 37 31 69 33 06 01 08 30")) << "from the ESC's MCU and bootloader";
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stBootloader);

    struct TFrameCase {
        const char* What;
        QByteArray Frame;
        QByteArray Answer;
    };
    // The rows share one session, so their order is part of the test. AA BB, buffered once,
    // survives the refused programs at 0x1C00 and is what gets written at 0x3000; before that,
    // verify meets FF FF and answers C0. The size 0x0401 is 1025, one byte over the limit, and
    // 0x8000 is the first address past 32 KiB.
    const TFrameCase cases[] = {
        {"address", WithCrc(Hex("FF 00 7C 00")), Hex("30")},
        {"wrong CRC", Hex("FF 00 7C 00 00 00"), Hex("C2")},
        {"unknown command", WithCrc(Hex("42 00")), Hex("C1")},
        {"EEPROM write", WithCrc(Hex("05 01")), Hex("C1")},
        {"keep-alive", WithCrc(Hex("FD 00")), Hex("C1")},
        {"program without a buffer", WithCrc(Hex("01 01")), Hex("C1")},
        {"buffer larger than 1 KiB", WithCrc(Hex("FE 00 04 01")), Hex("C3")},
        {"buffer with a wrong data CRC", WithCrc(Hex("FE 00 00 02")) + Hex("AA BB 00 00"), Hex("C2")},
        {"buffer", WithCrc(Hex("FE 00 00 02")) + WithCrc(Hex("AA BB")), Hex("30")},
        {"address in the bootloader", WithCrc(Hex("FF 00 1C 00")), Hex("30")},
        {"program there", WithCrc(Hex("01 01")), Hex("C3")},
        {"erase there", WithCrc(Hex("02 01")), Hex("C3")},
        {"address past the flash", WithCrc(Hex("FF 00 80 00")), Hex("30")},
        {"read there", WithCrc(Hex("03 04")), Hex("C3")},
        {"verify there", WithCrc(Hex("04 01")), Hex("C3")},
        {"address 0x3000", WithCrc(Hex("FF 00 30 00")), Hex("30")},
        {"verify against erased flash", WithCrc(Hex("04 01")), Hex("C0")},
        {"program", WithCrc(Hex("01 01")), Hex("30")},
        {"verify", WithCrc(Hex("04 01")), Hex("30")},
        {"read 2 bytes", WithCrc(Hex("03 02")), WithCrc(Hex("AA BB")) + Hex("30")},
        {"erase", WithCrc(Hex("02 01")), Hex("30")},
        {"read after the erase", WithCrc(Hex("03 02")), WithCrc(Hex("FF FF")) + Hex("30")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bench.Ask(c.Frame, int(c.Answer.size())).toHex(' '), c.Answer.toHex(' ')) << c.What;

    // Run the application: answered, and from then on the ESC no longer listens.
    EXPECT_EQ(bench.Ask(WithCrc(Hex("00 01")), 1), Hex("30"));
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stApplication);
    EXPECT_TRUE(bench.Ask(WithCrc(Hex("FF 00 30 00")), 0).isEmpty());
    EXPECT_EQ(bench.Sign().size(), 9) << "the signature brings the bootloader back";
    // Restart the bootloader: it waits for the signature again.
    EXPECT_EQ(bench.Ask(WithCrc(Hex("00 00")), 1), Hex("30"));
    // Run and restart both answer 0x30, so the state is what tells them apart.
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stWaitSignature);
}

TEST(BootloaderEmulator, HandshakeCarriesFlagsAndVersion)
{
    TTestFolders folders;
    TBootloaderFrontEndConfig fe;
    // 0x30 with these flags gives 0x39, the success code expected below.
    fe.AckFlags = 0x09;
    fe.SoftwareVersion = {1, 2, 3, 4};
    fe.LeadingAck = true;
    TRawBench bench(fe);
    // 14 bytes: the leading 0x30, eight of boot information, four of version in reverse order,
    // then the flagged code.
    EXPECT_EQ(bench.Ask(Hex("0000000000000000") + QByteArray(1, 0x0D) + WithCrc("Torvan"), 14),
              Hex("30 34 37 31 69 33 06 01 08 04 03 02 01 39"));
    EXPECT_EQ(bench.Ask(WithCrc(Hex("FF 00 30 00")), 1), Hex("39")) << "every success carries the flags";
}

TEST(BootloaderEmulator, IsATorvanSimFrontEnd)
{
    EXPECT_TRUE(SimFrontEndNames().contains(QStringLiteral("boot")));
    const auto fe = CreateSimFrontEnd(QStringLiteral("boot"));
    // Fatal, since the next line dereferences the pointer.
    ASSERT_TRUE(fe);
    EXPECT_EQ(fe->Name(), QStringLiteral("boot"));
}

} // namespace
