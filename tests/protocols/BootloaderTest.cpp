// The bootloader client: its frames by table, and end to end against the
// bootloader emulator over a real tty with the one-wire echo.

#include "Abort.h"
#include "BootBench.h"
#include "FrameInfo.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace SettingsFixtures;

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

class Boot : public ::testing::Test {
protected:
    TTestFolders Folders;
};

// -- frames ------------------------------------------------------------------------

TEST(BootFrames, ByTable)
{
    EXPECT_EQ(BootStringCrc(QByteArray("123456789")), 0xBB3D);
    EXPECT_EQ(BootStringCrc(QByteArray()), 0);
    struct TFrameCase {
        QByteArray Frame;
        const char* Expected;
    };
    const TFrameCase cases[] = {
        {BootCommandFrame(0x00, 0x00), "00 00 00 00"},     // boot init and CMD_RUN
        {BootCommandFrame(0x03, 0x00), "03 00 00 F0"},     // read 256 bytes
        {BootCommandFrame(0x01, 0x01), "01 01 C0 50"},     // program flash
        {BootCommandFrame(0xFD, 0x00), "FD 00 40 90"},     // keep-alive
        {BootAddressFrame(0x7C00), "FF 00 7C 00 10 D4"},
        {BootAddressFrame(0xF800), "FF 00 F8 00 73 D4"},
        {BootSetBufferHeader(0, 256), "FE 00 01 00 30 78"},
        {BootSetBufferHeader(0, 1024), "FE 00 04 00 33 28"},
        {BootSignatureFrame("Torvan"), "00 00 00 00 00 00 00 00 0D 54 6F 72 76 61 6E 8B 03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Frame.toHex(' ').toUpper(), QByteArray(c.Expected)) << c.Expected;
}

TEST(BootFrames, ParsesTheBootInformationFromItsEnd)
{
    struct TParseCase {
        const char* Answer;
        bool Valid;
        uint16_t McuId;
        uint8_t Rev;
        int Version, Pages;
        uint8_t Ack;
        const char* Info;
    };
    const TParseCase cases[] = {
        {"34 37 31 69 12 34 05 04 30", true, 0x1234, 0x69, 5, 4, 0x30, "471i"},
        {"30 34 37 31 69 12 34 05 04 30", true, 0x1234, 0x69, 5, 4, 0x30, "471i"},  // leading 0x30 skipped
        {"34 37 31 69 33 06 01 08 31 FF", true, 0x3306, 0x69, 1, 8, 0x31, "471i"},  // trailing noise
        {"34 37 31 69 33 06 01 08 04 03 02 01 38", true, 0x3306, 0x69, 1, 8, 0x38, "471i"}, // versioning
        {"34 37 31 31 12 34 05 04 30", false, 0x1234, 0, 5, 4, 0x30, "4711"},     // revision below 0x32
        {"34 37 32 69 12 34 05 04 30", false, 0x1234, 0, 5, 4, 0x30, "472i"},     // not "471"
        {"37 31 69 12 34 05 04 30", false, 0x1234, 0, 5, 4, 0x30, "71i"},         // too short
        {"12 34 05 04 30", false, 0, 0, 0, 0, 0, ""},                             // ACK at index 4
        {"", false, 0, 0, 0, 0, 0, ""},
    };
    TTestFolders folders;
    TBootloader boot(nullptr, QStringLiteral("test"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        EXPECT_EQ(boot.ParseBootInfo(Hex(c.Answer)), c.Valid);
        EXPECT_EQ(boot.MCUIdRaw(), c.McuId);
        if (c.Valid) {
            EXPECT_EQ(boot.DeviceInfo().BootloaderVersion, c.Version);
            EXPECT_EQ(boot.DeviceInfo().BootloaderPages, c.Pages);
            EXPECT_EQ(boot.SuccessAck(), c.Ack);
            EXPECT_EQ(boot.DeviceInfo().BuffersizeForData, 1024);
        }
        if (c.McuId) {
            EXPECT_EQ(boot.DeviceInfo().BootloaderInformation, QByteArray(c.Info));
        }
    }
    // The flags of the ACK, and the software version read from the ACK outwards.
    ASSERT_TRUE(boot.ParseBootInfo(Hex("34 37 31 69 33 06 01 08 04 03 02 01 3B")));
    const TDeviceInfo& info = boot.DeviceInfo();
    EXPECT_TRUE(info.CryptSupported);
    EXPECT_TRUE(info.FLASH_Encrypted);
    EXPECT_FALSE(info.EEPROM_Encrypted);
    EXPECT_TRUE(info.VersioningSupported);
    EXPECT_EQ(info.Software_Version, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(info.MCUidx, FindMCUidx(0x3306));
    EXPECT_EQ(TBootloader::AckToString(0x3B, true), QStringLiteral("SUCCESS|FLAG_Crypt|FLAG_CryptFLASH|FLAG_Versioning"));
    EXPECT_EQ(TBootloader::AckToString(0x3B, false), QStringLiteral("SUCCESS"));
    EXPECT_EQ(TBootloader::AckToString(0xCA, false), QStringLiteral("ERROR_COM_CRC"));
    EXPECT_EQ(TBootloader::AckToString(0x40, false), QStringLiteral("UNKNOWN ACK"));
}

TEST(BootFrames, AnswerTimeOutForEachBrandAndCommand)
{
    struct TTimeCase {
        TFirmwareBrand Brand;
        uint8_t Cmd;
        int BuffSent;
        bool Linker;
        int Bytes;
        int Expected;
    };
    const TTimeCase cases[] = {
        {_BrandTorvan32, 0x02, 0, false, 3, 3500},   // erase
        {_BrandNone, 0x02, 0, false, 1, 3500},
        {_BrandTorvan32, 0x03, 0, false, 259, 309},  // read 256
        {_BrandTorvan32, 0x03, 0, true, 259, 568},   // the same over the linker
        {_BrandTorvan32, 0x00, 0, false, 1, 51},
        {_BrandTorvan32, 0xFD, 0, false, 1, 51},
        {_BrandTorvan32, 0xFF, 0, false, 1, 250},
        {_BrandTorvan32, 0x01, 0, false, 1, 250},
        {_BrandTorvan32, 0xFE, 0, false, 1, 51},     // header: no answer expected
        {_BrandTorvan32, 0xFE, 1024, false, 1, 250}, // after the data
        {_BrandSiLabs, 0x00, 0, false, 1, 51},
        {_BrandSiLabs, 0x02, 0, false, 1, 250},
        {_BrandAtmel, 0x00, 0, false, 1, 51},
        {_BrandAtmel, 0x05, 64, false, 1, 640},      // EEPROM write: 10 ms a byte
        {_BrandAtmel, 0x05, 2, false, 1, 51},
        {_BrandAtmel, 0xFD, 0, false, 1, 250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BootAckTimeOut(c.Brand, c.Cmd, c.BuffSent, c.Linker, c.Bytes), c.Expected)
            << "brand " << c.Brand << " cmd " << int(c.Cmd) << " linker " << c.Linker;
}

// -- connecting ------------------------------------------------------------------------

struct TConnectCase {
    uint16_t McuId;
    bool Enciphered;
    uint16_t SetupStart;
};

TEST_F(Boot, ConnectsAndReadsTheSettings)
{
    // 32 KiB (cipher A, settings last), 64 KiB (cipher A), 32 KiB (cipher B).
    const TConnectCase cases[] = {{0x3306, true, 0x7C00}, {0x4706, true, 0xF800}, {0x3606, true, 0x7C00},
                                  {0x3306, false, 0x7C00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.McuId);
        TBootBench bench(BootEscConfig(c.McuId, 105, c.Enciphered, "Bench ESC"));
        ASSERT_TRUE(bench.Connect());
        EXPECT_EQ(bench.Link->DeviceIDConnected(), c.McuId);
        EXPECT_EQ(bench.Link->DeviceBrand(), _BrandTorvan32);
        EXPECT_EQ(bench.Link->BootloaderRev(), 105);
        EXPECT_EQ(bench.Link->FlashSize(), MCUInfoList[FindMCUidx(c.McuId)].Flash);
        EXPECT_EQ(bench.Link->Is_64k(), c.SetupStart == 0xF800);
        EXPECT_TRUE(bench.Boot().OneWire());
        QByteArray section;
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
        EXPECT_EQ(section, bench.Esc().Peek(c.SetupStart, 256));
        TTorvan esc;
        ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
        EXPECT_EQ(esc.IsEnciph(), c.Enciphered);
        EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("Bench ESC"));
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    }
}

TEST_F(Boot, ConnectIsLogged)
{
    TBootBench bench;
    EnableLog();
    LogClear();
    ASSERT_TRUE(bench.Connect());
    QStringList lines;
    std::function<void(const TColTreeViewItem*)> collect = [&](const TColTreeViewItem* e) {
        lines << e->Text();
        for (int i = 0; i < e->Count(); ++i)
            collect(e->Items(i));
    };
    for (const auto& e : LogTopEntries())
        collect(e.get());
    DisableLog();
    LogClear();
    const QString all = lines.join('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("TVB Connect to ESC: OK")) << qPrintable(all);
    EXPECT_TRUE(lines.contains(QStringLiteral("Waiting for Device:"))) << qPrintable(all);
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^OK: +STM32F051x6$"))).isEmpty()) << qPrintable(all);
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^Connection: +1-Wire$"))).isEmpty()) << qPrintable(all);
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^MCU ID: +\\$3306$"))).isEmpty()) << qPrintable(all);
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^Bootloader info: +471i$"))).isEmpty()) << qPrintable(all);
}

TEST_F(Boot, RefusesWhatIsNoTorvan32Esc)
{
    struct TRefuseCase {
        const char* Name;
        uint16_t McuId;
        uint8_t Rev;
        TFirmwareBrand Brand;
    };
    const TRefuseCase cases[] = {
        {"unknown MCU", 0x1234, 105, _BrandNone},
        {"SiLabs id", 0xE8B2, 105, _BrandSiLabs},
        {"Atmel id", 0x950F, 105, _BrandAtmel},
        {"revision 100", 0x3306, 100, _BrandNone},
        {"revision 123", 0x3306, 123, _BrandNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimEscConfig esc = BootEscConfig();
        esc.McuId = c.McuId;
        esc.BootloaderRev = c.Rev;
        TBootBench bench(esc);
        EXPECT_FALSE(bench.Connect(true));
        EXPECT_FALSE(bench.Link->DeviceConnected());
        EXPECT_EQ(bench.Link->DeviceBrand(), c.Brand);
        EXPECT_EQ(bench.Link->MCUIdRaw(), c.McuId);
        EXPECT_FALSE(bench.Boot().ComPort()->Connected()) << "the port is closed again";
        // What the link would allow on the bootloader it found ("471i": revision 0x69).
        EXPECT_EQ(bench.Link->VerifyEnabled(), c.Brand == _BrandAtmel);
        EXPECT_EQ(bench.Link->CanReadFlash(), c.Brand == _BrandAtmel || c.Brand == _BrandSiLabs);
        const QStringList texts = TestUi().MessageTexts();
        if (c.Brand == _BrandNone) {
            EXPECT_TRUE(texts.isEmpty()) << qPrintable(texts.join('|'));
        } else {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Torvan/Torvan_S 8Bit ESC found."))) << qPrintable(texts.first());
        }
        TestUi().Clear();
    }
}

TEST_F(Boot, SilentEscKeepsTheConnectWaitingUntilCancelled)
{
    TBootBench bench;
    bench.Rig->Inject(TSimFault::Silence());
    TestUi().CancelInfoAtPoll(2);
    EXPECT_FALSE(bench.Connect(true));
    EXPECT_TRUE(bench.Boot().ConnectAborted());
    EXPECT_TRUE(TestUi().InfoTexts().contains(QStringLiteral("Please connect ESC and power up.")));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << "a cancelled wait shows no box";
    EXPECT_FALSE(bench.Boot().ComPort()->Connected());
}

// Unplugged while the connect waits for the ESC, in the handshake's pause
// or while "Please connect ESC and power up." is shown: no ESC can answer on
// a line that has gone, so the connect ends at once and the loss is told once.
TEST_F(Boot, APullDuringTheConnectEndsItAtOnceAndTellsOnce)
{
    const struct {
        const char* Name;
        int PauseMs;
        bool Silent; // the ESC never answers: the wait panel is up
        int PullAfterMs;
    } cases[] = {
        {"in the handshake's pause", 2500, false, 300},
        {"while the wait panel is shown", 10, true, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUi().Clear();
        TBootBench bench;
        bench.Boot().SetBootInitPauseMs(c.PauseMs);
        if (c.Silent)
            bench.Rig->Inject(TSimFault::Silence());
        // Never a wait without end, whatever the link does.
        TestUi().CancelInfoAtPoll(100);
        std::atomic<qint64> pulledAt{-1};
        std::thread pull([&] {
            QThread::msleep(c.PullAfterMs);
            bench.Rig->CloseLineAndWait();
            pulledAt = MsSinceStart();
        });
        EXPECT_FALSE(bench.Connect(true));
        const qint64 returned = MsSinceStart();
        pull.join();
        ASSERT_GE(pulledAt, 0);
        EXPECT_LT(returned - pulledAt, 1000) << "the connect went on after the pull";
        EXPECT_FALSE(bench.Boot().ConnectAborted()) << "ended by the pull, not by Cancel";
        EXPECT_FALSE(TestUi().InfoPanel().Open);
        EXPECT_FALSE(bench.Boot().ComPort()->Connected());
        DelayMs(50);
        EXPECT_EQ(TestUi().RemovedNotices(), 1)
            << qPrintable(TestUi().MessageTexts().join('|'));
    }
}

// The boot answer has no CRC. One bit flipped in one answer (the MCU id
// high byte is index 4, the low byte 5, the revision 3) must never make the
// link report another MCU: it either connects to the ESC's own or fails.
TEST_F(Boot, OneFlippedBitInABootAnswerNeverNamesAnotherMcu)
{
    struct TFlipCase {
        const char* Name;
        uint16_t McuId;
        int Answer, Index, Bit;
    };
    const TFlipCase cases[] = {
        {"AT32F415 (64 KiB) read as STM32F031 (32 KiB)", 0x0F06, 1, 4, 4},
        {"AT32F415 read as AT32F413", 0x0F06, 1, 4, 1},
        {"AT32F415, the confirming answer flipped", 0x0F06, 2, 4, 4},
        {"STM32F051 (settings last) read as GD32E230 (not last)", 0x3306, 1, 4, 2},
        {"STM32F051 read as an id the catalogue lacks", 0x3306, 1, 5, 0},
        {"STM32F051, the revision flipped", 0x3306, 1, 3, 0},
        {"STM32F051, the \"471\" flipped", 0x3306, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBootBench bench(BootEscConfig(c.McuId, 105, false, "Flip ESC"));
        bench.FrontEnd->SetBootInfoFlip(TSimBitFlip::At(c.Answer, c.Index, c.Bit));
        ASSERT_TRUE(bench.Connect(true)) << qPrintable(TestUi().MessageTexts().join('|'));
        EXPECT_TRUE(bench.Notes().contains(QStringLiteral("boot: flip bit %1 of byte %2 in answer %3").arg(c.Bit).arg(c.Index).arg(c.Answer)))
            << "the flip happened";
        EXPECT_EQ(bench.Link->DeviceIDConnected(), c.McuId);
        EXPECT_EQ(bench.Link->MCUIdRaw(), c.McuId);
        EXPECT_EQ(bench.Link->BootloaderRev(), 105);
        const TMCUInfo& mcu = MCUInfoList[FindMCUidx(c.McuId)];
        EXPECT_EQ(bench.Link->FlashSize(), mcu.Flash);
        EXPECT_EQ(bench.Link->Is_64k(), mcu.Flash == 65536);
        // The settings come from the ESC's own settings page.
        QByteArray section;
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
        EXPECT_EQ(section, bench.Esc().SetupSection());
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << qPrintable(TestUi().MessageTexts().join('|'));
        TestUi().Clear();
    }
}

// Two answers alike make a connection; each one that differs from the one
// before counts as a failed attempt, and the wait goes on as for silence.
TEST_F(Boot, BootAnswersAreTakenWhenTwoInARowAgree)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.FrontEnd->BootAnswers(), 2);
    bench.Boot().Disconnect();

    // Answer 1 and 2 differ (one failure), 2 and 3 differ (the second: the
    // waiting panel shows), 3 and 4 agree.
    TestUi().Clear();
    bench.FrontEnd->SetBootInfoFlip(TSimBitFlip::At(2, 5, 3));
    ASSERT_TRUE(bench.Connect(true));
    EXPECT_EQ(bench.FrontEnd->BootAnswers(), 2 + 4);
    EXPECT_EQ(bench.Link->DeviceIDConnected(), 0x3306);
    EXPECT_TRUE(TestUi().InfoTexts().contains(QStringLiteral("Please connect ESC and power up.")));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
}

// Within a session (the link's disconnect held, as the flash's own reconnect
// holds it) a reconnect on the same port believes a first answer equal to
// the one confirmed there: one handshake instead of two. A first answer that
// differs is confirmed anew, never believed alone; whatever ends the session
// (the user's disconnect, a change of port, a lost ESC) asks for two again.
TEST_F(Boot, AReconnectBelievesOnlyTheAnswerConfirmedOnThatPort)
{
    const auto held = [](TBootBench& b) {
        TTVBInterface::TSessionHold hold(*b.Link);
        b.Link->DisconnectDevice();
    };
    const struct {
        const char* Name;
        std::function<void(TBootBench&)> Between;
        TSimBitFlip Flip; // in the reconnect's answers
        int Answers;      // boot answers the reconnect takes
    } cases[] = {
        {"the same answer", held, {}, 1},
        {"the MCU id flipped (AT32F415 read as STM32F031)", held, TSimBitFlip::At(1, 4, 4), 3},
        {"the revision flipped", held, TSimBitFlip::At(1, 3, 0), 3},
        {"the \"471\" flipped", held, TSimBitFlip::At(1, 0, 0), 3},
        {"after the user's disconnect", [](TBootBench& b) { b.Link->DisconnectDevice(); }, {}, 2},
        {"after the user's disconnect, the MCU id flipped", [](TBootBench& b) { b.Link->DisconnectDevice(); },
         TSimBitFlip::At(1, 4, 4), 3},
        {"after another port was chosen and this one again",
         [](TBootBench& b) {
             TTVBInterface::TSessionHold hold(*b.Link);
             const QString port = b.Link->Port();
             b.Link->SetPortIndex(-1);
             b.Link->SetPort(port);
         },
         {}, 2},
        {"after the keep-alive lost the ESC",
         [&held](TBootBench& b) {
             b.Rig->Inject(TSimFault::Silence(1, 1));
             EXPECT_TRUE(WaitFor([&] { return b.Boot().Status() == stLostConnection; }, 5000));
             held(b);
         },
         {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBootBench bench(BootEscConfig(0x0F06, 105, false, "Again ESC"));
        bench.Boot().SetKeepAliveInterval(200);
        ASSERT_TRUE(bench.Connect());
        EXPECT_EQ(bench.FrontEnd->BootAnswers(), 2) << "a first connect confirms its answer";
        c.Between(bench);
        ASSERT_FALSE(bench.Link->DeviceConnected());
        bench.FrontEnd->SetBootInfoFlip(c.Flip);
        ASSERT_TRUE(bench.Connect(true)) << qPrintable(TestUi().MessageTexts().join('|'));
        EXPECT_EQ(bench.FrontEnd->BootAnswers(), 2 + c.Answers);
        EXPECT_EQ(bench.Link->DeviceIDConnected(), 0x0F06);
        EXPECT_EQ(bench.Link->BootloaderRev(), 105);
        EXPECT_TRUE(bench.Link->Is_64k());
        QByteArray section;
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
        EXPECT_EQ(section, bench.Esc().SetupSection());
        TestUi().Clear();
    }
}

TEST_F(Boot, AckRangeAndTheLatchedCode)
{
    // An ESC whose success code carries the crypt flag: 0x31 from the handshake on.
    TBootloaderFrontEndConfig fe;
    fe.AckFlags = 0x01;
    TBootBench bench(BootEscConfig(), fe);
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.Boot().SuccessAck(), 0x31);
    EXPECT_TRUE(bench.Boot().DeviceInfo().CryptSupported);
    EXPECT_TRUE(bench.Boot().SendCMDSetAddress(0x2000));
    // The same answer with 0x30, itself a success code, no longer counts.
    bench.Rig->Inject(TSimFault::CorruptByte(1, 0, 0x01));
    EXPECT_FALSE(bench.Boot().SendCMDSetAddress(0x2000));
    EXPECT_EQ(bench.Boot().LastACK(), 0x30);
    // An error code is passed on as it came.
    EXPECT_TRUE(bench.Boot().SendCMDSetAddress(0x1000));
    EXPECT_FALSE(bench.Boot().SendCMDEraseFlash(1));
    EXPECT_EQ(bench.Boot().LastACK(), BootAck::ErrorBounds);
    // The keep-alive's "unknown command" is its sign of life.
    EXPECT_TRUE(bench.Boot().SendCMDKeepAlive());
    EXPECT_EQ(bench.Boot().LastACK(), BootAck::ErrorCommand);
}

TEST_F(Boot, AnswersOfTheWrongShape)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    TBootloader& boot = bench.Boot();
    // A 1-byte read answers 4 bytes; with one gone, 3 are too few for data and too many for an ACK.
    EnableLog();
    LogClear();
    QByteArray in;
    ASSERT_TRUE(boot.SendCMDSetAddress(0x7C00));
    bench.Rig->Inject(TSimFault::DropByte(1, 0));
    ASSERT_TRUE(boot.SendCMDFlashRead(1));
    EXPECT_FALSE(boot.CheckStrACK(in, 4, false));
    EXPECT_TRUE(in.isEmpty());
    QStringList lines;
    std::function<void(const TColTreeViewItem*)> collect = [&](const TColTreeViewItem* e) {
        lines << e->Text();
        for (int i = 0; i < e->Count(); ++i)
            collect(e->Items(i));
    };
    for (const auto& e : LogTopEntries())
        collect(e.get());
    DisableLog();
    EXPECT_TRUE(lines.contains(QStringLiteral("Wrong Size of received String"))) << qPrintable(lines.join('\n'));
    LogClear();

    // A data answer whose CRC is wrong.
    ASSERT_TRUE(boot.SendCMDSetAddress(0x7C00));
    bench.Rig->Inject(TSimFault::CorruptByte(1, 16));
    ASSERT_TRUE(boot.SendCMDFlashRead(16));
    EXPECT_FALSE(boot.CheckStrACK(in, 19, false));
    EXPECT_EQ(boot.LastACK(), BootAck::ErrorComCrc);

    // No answer at all.
    bench.Rig->Inject(TSimFault::Silence(1, 1));
    EXPECT_FALSE(boot.SendCMDSetAddress(0x7C00));
    EXPECT_EQ(boot.LastACK(), BootAck::NoAnswer);
    EXPECT_TRUE(boot.SendCMDSetAddress(0x7C00)) << "the next exchange works";
}

TEST_F(Boot, EchoIsCheckedAndTheOneWireLineDetected)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    bench.FrontEnd->SetCorruptEcho(true);
    bench.Rig->SetEcho(false);
    EXPECT_FALSE(bench.Boot().SendCMDSetAddress(0x2000));
    EXPECT_EQ(bench.Boot().LastACK(), BootAck::ErrorComEcho);
    // The device took the frame all the same, and its ack follows the spoilt
    // echo: off the line with it, or it would open the next frame's echo.
    TSerialPort& port = *bench.Boot().ComPort();
    const int readTimeout = port.ReadTotalTimeoutConstant();
    port.SetReadTotalTimeoutConstant(5000);
    QByteArray ack;
    EXPECT_TRUE(port.ReadBytes(ack, 1));
    port.SetReadTotalTimeoutConstant(readTimeout);
    bench.FrontEnd->SetCorruptEcho(false);
    bench.Rig->SetEcho(true);
    EXPECT_TRUE(bench.Boot().SendCMDSetAddress(0x2000));

    // The probe needs a bootloader that answers and a port that is free.
    EXPECT_FALSE(bench.Boot().Detect1WireCon()) << "port in use";
    bench.Boot().Disconnect();
    ASSERT_TRUE(bench.Boot().OpenPort());
    EXPECT_TRUE(bench.Boot().Detect1WireCon());
    EXPECT_TRUE(bench.Boot().OneWire());
    bench.Rig->SetEcho(false);
    EXPECT_TRUE(bench.Boot().Detect1WireCon());
    EXPECT_FALSE(bench.Boot().OneWire()) << "no echo: a two-wire adapter";
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// -- memory ---------------------------------------------------------------------------

TEST_F(Boot, ReadsInBlocksOf256)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    const QByteArray flash = bench.Esc().Flash();
    const QByteArray data = bench.Boot().ReadFlash(0x7000, 600);
    EXPECT_EQ(data, flash.mid(0x7000, 600));
    QStringList reads;
    for (const QString& n : bench.Notes())
        if (n.startsWith(QStringLiteral("boot cmd 0x03")))
            reads << n;
    EXPECT_EQ(reads, QStringList({"boot cmd 0x03 @0x7000 -> 256 bytes", "boot cmd 0x03 @0x7100 -> 256 bytes",
                                  "boot cmd 0x03 @0x7200 -> 88 bytes"}));
    // The read commands carried 0 (for 256), 0 and 88.
    const QByteArray received = bench.Rig->Journal().ReceivedBytes();
    EXPECT_EQ(received.count(BootCommandFrame(0x03, 0)), 2);
    EXPECT_EQ(received.count(BootCommandFrame(0x03, 88)), 1);
}

TEST_F(Boot, CorruptedReadAnswerIsReadAgain)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    // Answers: the address, then the data; its CRC's low byte is flipped.
    bench.Rig->Inject(TSimFault::CorruptByte(2, 256));
    const QByteArray data = bench.Boot().ReadFlash(0x7C00, 256);
    EXPECT_EQ(data, bench.Esc().SetupSection());
    EXPECT_EQ(bench.Rig->Journal().ReceivedBytes().count(BootCommandFrame(0x03, 0)), 2);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Boot, ReadThatKeepsFailingSaysSoAndReturnsWhatItHas)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    // The first block comes; then every answer of the second block is cut short.
    for (int attempt = 0; attempt < 4; ++attempt)
        bench.Rig->Inject(TSimFault::DropByte(4 + 2 * attempt, 5));
    const QByteArray data = bench.Boot().ReadFlash(0x7C00, 512);
    EXPECT_EQ(data, bench.Esc().Peek(0x7C00, 256));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_EQ(TestUi().MessageTexts().first(), QStringLiteral("Error reading from Flash!\n(ERROR_COM_CRC)"));
}

TEST_F(Boot, WriteRetriesABlockWhoseAnswerWasLostAndVerifiesIt)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    QByteArray data(2048, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 5 + 1);
    // Block 1: address, buffer, program. Block 2: the program's answer is lost.
    bench.Rig->Inject(TSimFault::Silence(6, 1));
    ASSERT_TRUE(bench.Boot().WriteFlashARM(0x3000, data));
    EXPECT_EQ(bench.Esc().Peek(0x3000, 2048), data);
    QStringList progs;
    for (const QString& n : bench.Notes())
        if (n.startsWith(QStringLiteral("boot cmd 0x01")) || n.startsWith(QStringLiteral("boot cmd 0x04")))
            progs << n;
    EXPECT_EQ(progs, QStringList({"boot cmd 0x01 @0x3000 -> 0x30", "boot cmd 0x01 @0x3400 -> 0x30",
                                  "boot cmd 0x01 @0x3400 -> 0x30", "boot cmd 0x04 @0x3400 -> 0x30"}));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_TRUE(bench.Boot().KeepAliveRunning()) << "the keep-alive runs again";
}

TEST_F(Boot, SlowAnswersAreWaitedForOrTheBlockWrittenAgain)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    // Within the answer's time-out (250 ms): just slow.
    bench.Rig->Inject(TSimFault::DelayAnswer(1, 150));
    EXPECT_TRUE(bench.Boot().SendCMDSetAddress(0x3000));
    // Past it: the program's late answer fails that try; the block is
    // written again and checked, and the late byte is not taken for another answer.
    const QByteArray data(1024, 0x5A);
    bench.Rig->Inject(TSimFault::DelayAnswer(3, 600));
    ASSERT_TRUE(bench.Boot().WriteFlashARM(0x3000, data));
    EXPECT_EQ(bench.Esc().Peek(0x3000, 1024), data);
    EXPECT_FALSE(bench.Notes().filter(QStringLiteral("boot cmd 0x04 @0x3000 -> 0x30")).isEmpty())
        << "the block written after a failed try was verified";
    EXPECT_TRUE(bench.Boot().VerifyFlashArm(0x3000, data, nullptr, false)) << "the line is in step again";
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Boot, VerifyCatchesOneFlippedByte)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    QByteArray data = bench.Esc().Peek(0x2000, 3000);
    EXPECT_TRUE(bench.Boot().VerifyFlashArm(0x2000, data, nullptr, true));
    data[2500] = char(uint8_t(data[2500]) ^ 0x10);
    EXPECT_FALSE(bench.Boot().VerifyFlashArm(0x2000, data, nullptr, true));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Error verifying flash!"}));
    EXPECT_EQ(bench.Rig->Journal().DeviceOps(0).filter(QStringLiteral("verify 0x2800+952 failed")).size(), 4)
        << "three tries more, then it gives up";
    TestUi().Clear();
    EXPECT_FALSE(bench.Boot().VerifyFlashArm(0x2000, data, nullptr, false));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << "a quiet verify shows nothing";
}

TEST_F(Boot, BlockLargerThanTheBufferEndsTheOperation)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    EXPECT_FALSE(CatchAbort([&] { bench.Boot().SendCMDSetBuffer(0, QByteArray(1025, 'x')); }));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Length of data exeeds buffer size: 1025 > 1024")));
    EXPECT_FALSE(CatchAbort([&] { bench.Boot().SendCMDEraseFlash(2); }));
}

// -- keep-alive -------------------------------------------------------------------------

TEST_F(Boot, KeepAliveHoldsTheBootloaderAndNoticesASilentEsc)
{
    // A bootloader that starts the application after 1 s without a word.
    TBootloaderFrontEndConfig fe;
    fe.AppTimeoutMs = 1000;
    TBootBench bench(BootEscConfig(), fe);
    QList<TBootloaderStatus> statuses;
    int lost = 0;
    bench.Link->SetOnInterfaceConnectionLost([&](QObject* sender) {
        EXPECT_EQ(sender, bench.Link.get());
        ++lost;
    });
    bench.Boot().SetKeepAliveInterval(200);
    ASSERT_TRUE(bench.Connect());
    DelayMs(2500);
    EXPECT_TRUE(bench.Link->DeviceConnected());
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stBootloader) << "the application never started";
    EXPECT_GE(bench.FrontEnd->KeepAlives(), 3);
    EXPECT_TRUE(bench.Link->DeviceConnectionAlive());

    bench.Rig->Inject(TSimFault::Silence());
    EXPECT_TRUE(WaitFor([&] { return lost > 0; }, 5000));
    DelayMs(600);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.Link->DeviceConnected());
    EXPECT_EQ(bench.Boot().Status(), stLostConnection);
    EXPECT_FALSE(bench.Boot().ComPort()->Connected());
    EXPECT_FALSE(bench.Boot().KeepAliveRunning());
}

TEST_F(Boot, WithoutKeepAliveTheIdleBootloaderStartsTheApplication)
{
    // The premise of the test above: an idle bootloader does not wait for ever.
    TBootloaderFrontEndConfig fe;
    fe.AppTimeoutMs = 300;
    TBootBench bench(BootEscConfig(), fe);
    bench.Boot().SetKeepAliveInterval(0);
    ASSERT_TRUE(bench.Connect());
    EXPECT_FALSE(bench.Boot().KeepAliveRunning());
    EXPECT_TRUE(WaitFor([&] { return bench.FrontEnd->State() == TBootloaderFrontEnd::stApplication; }, 3000));
    EXPECT_FALSE(bench.Link->DeviceConnectionAlive()) << "the application does not answer";
}

} // namespace
