// The direct bootloader link end to end: the link operation set over the
// bootloader emulator on a real tty with the one-wire echo.

#include "Abort.h"
#include "BootBench.h"
#include "FrameInfo.h"
#include "FullImageWrite.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

// Gives an unenciphered settings block; tests for enciphered parts pass the result through
// EncipherBlock before it goes into an image.
QByteArray EscBlock(const QByteArray& name, uint16_t mcuId = 0x3306)
{
    TBlockParams params;
    params.McuId = mcuId;
    params.Name = name;
    return MakePlainBlock(params);
}

// An image of the ESC's flash: code from 0x2000 with a tail of 0xFF, the new
// settings block at the settings section.
QByteArray MakeImage(uint16_t mcuId, int codeBytes, const QByteArray& settings)
{
    // The image spans the whole flash, so an index into it equals a flash address. Masking with
    // 0x7F keeps each code byte below 0x80, so code never looks like the 0xFF filler: i = 0 gives
    // 3, and i = 18 gives 129 & 0x7F = 1.
    const bool is64k = IsMCU_64k(mcuId);
    QByteArray image(is64k ? 65536 : 32768, char(0xFF));
    for (int i = 0; i < codeBytes; ++i)
        image[0x2000 + i] = char((i * 7 + 3) & 0x7F);
    // Replaces exactly as many bytes as the block holds, so the image keeps its size and the
    // addresses after the block do not shift.
    image.replace(SetupSectionStart(is64k), int(settings.size()), settings);
    return image;
}

using TFlows = QList<std::pair<bool, bool>>;

class TVB : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so this member is constructed before the
    // test body runs and destroyed after it.
    TTestFolders Folders;
};

TEST_F(TVB, PortThatCannotOpenIsReportedOnlyWhenAsked)
{
    TBootBench bench;
    // Read while the rig is still running, because the expected message below has to name this
    // port.
    const QString port = bench.Link->Port();
    bench.Rig->Stop(); // the adapter is unplugged: its device is gone
    // The quiet attempt goes first: with no message recorded here, the single one counted further
    // down must come from the second call.
    EXPECT_FALSE(bench.Link->ConnectDevice(false));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_FALSE(bench.Link->ConnectDevice(true));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    const QString text = TestUi().MessageTexts().first();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Connection to Torvan Bootloader at ") + port + QStringLiteral(" failed!")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("Please check usb/serial port settings!"))) << qPrintable(text);
}

TEST_F(TVB, ConnectDisconnectAndTheLamps)
{
    TBootBench bench;
    TFlows flows;
    bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
    ASSERT_TRUE(bench.Link->ConnectDevice(true));
    // Each pair is (write, on). Connecting lights the read lamp once and puts it out, and never
    // touches the write lamp.
    EXPECT_EQ(flows, (TFlows{{false, true}, {false, false}}));
    EXPECT_EQ(bench.Link->ESCNum(), 1);
    EXPECT_EQ(bench.Link->Baudrate(), 19200);
    EXPECT_TRUE(bench.Link->DisconnectDevice());
    EXPECT_FALSE(bench.Link->DeviceConnected());
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stApplication) << "the ESC runs its firmware again";
    EXPECT_TRUE(bench.Link->DisconnectDevice()) << "nothing to do";
    // The emulator's application answers the next handshake with its bootloader again.
    ASSERT_TRUE(bench.Link->ConnectDevice(false));
    // A reset differs from a disconnect in where the ESC ends up: the bootloader waits for a
    // signature, whereas disconnecting above left it in the application.
    EXPECT_TRUE(bench.Link->DeviceReset());
    EXPECT_EQ(bench.FrontEnd->State(), TBootloaderFrontEnd::stWaitSignature);
}

TEST_F(TVB, WritesStayInsideTheApplicationAndTheSettingsPage)
{
    struct TAddressCase {
        uint16_t Address;
        int Length;
        bool Allowed;
    };
    // The edges for this 32 KiB part: 0x1FFF starts one byte below the application, and 0x7F00 +
    // 256 ends exactly at 0x8000, the end of flash. The last case ends at 0x7F00 + 0x502 = 0x8402,
    // two bytes past 0x8400, which is the settings page's end plus one 0x400 page.
    const TAddressCase cases[] = {
        {0x1C00, 256, false}, {0x1FFF, 2, false}, {0x2000, 256, true}, {0x7F00, 256, true},
        {0x7F00, 0x502, false}, // past the settings page and one page more
    };
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        TFlows flows;
        bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
        // The journal already holds the bytes of the handshake, so a refused write is recognised
        // by an unchanged count, not by an empty journal.
        const int before = int(bench.Rig->Journal().ReceivedBytes().size());
        bool ok = false;
        EnableLog();
        LogClear();
        // CatchAbort returns false when the call aborts, and ok then keeps its initial false.
        // Requiring both means an allowed write has to return normally and also report success.
        const bool ran = CatchAbort([&] { ok = bench.Link->Send_cmd_DeviceWrite(QByteArray(c.Length, 0x11), c.Address); });
        EXPECT_EQ(ran && ok, c.Allowed);
        // The operation's log group is closed on every way out: the next line is a top-level entry.
        LogWriteLnBlack(QStringLiteral("after"));
        // If the operation had left a group open, this line would have landed inside that group
        // and the last top-level entry would be something else.
        EXPECT_EQ(LogTopEntries().back()->Text(), QStringLiteral("after"));
        DisableLog();
        LogClear();
        if (!c.Allowed) {
            EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Buffer size exeeds allowed flash address\n\nOperation aborted"}))
                << qPrintable(TestUi().MessageTexts().join('|'));
            EXPECT_EQ(bench.Rig->Journal().ReceivedBytes().size(), before) << "nothing went to the ESC";
        } else {
            EXPECT_EQ(bench.Esc().Peek(c.Address, c.Length), QByteArray(c.Length, 0x11));
            EXPECT_EQ(flows, (TFlows{{true, true}, {true, false}}));
        }
        TestUi().Clear();
        // The callback holds a reference to this iteration's flows while the bench outlives the
        // loop body, so it is detached before flows is destroyed.
        bench.Link->SetOnDeviceDataFlow(nullptr);
    }
    EXPECT_TRUE(bench.Boot().KeepAliveRunning()) << "the keep-alive runs again after an abort";
}

TEST_F(TVB, PageEraseBelowTheApplicationIsRefused)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    TFlows flows;
    bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
    const int before = int(bench.Rig->Journal().ReceivedBytes().size());
    // The refusal arrives as an abort, not as a false result, so the call must be wrapped. The
    // unchanged byte count that follows shows the address check comes before any traffic.
    EXPECT_FALSE(CatchAbort([&] { bench.Link->Send_cmd_DevicePageErase(0x1C00); }));
    EXPECT_EQ(bench.Rig->Journal().ReceivedBytes().size(), before);
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Page address $1C00 is below the allowed flash address")));
    EXPECT_TRUE(bench.Link->Send_cmd_DevicePageErase(0x2000));
    EXPECT_TRUE(bench.Ops().contains(QStringLiteral("erase 0x2000")));
    // The list covers both calls: the refused erase adds nothing, and the accepted one adds a
    // single on and off of the write lamp.
    EXPECT_EQ(flows, (TFlows{{true, true}, {true, false}}));
}

// The 64 KiB part has its settings page at 0xF800. Comparing the complete list of operations also
// proves that the pages between the two are left alone.
TEST_F(TVB, EraseAllErasesTheFirstApplicationPageAndTheSettingsPage)
{
    TBootBench bench(BootEscConfig(0x4706));
    ASSERT_TRUE(bench.Connect());
    // Drops what connecting recorded, so that the exact comparison below sees this operation
    // alone.
    bench.Rig->Journal().Clear();
    EXPECT_TRUE(bench.Link->Send_cmd_DeviceEraseAll(false, true, false));
    EXPECT_EQ(bench.Ops(), QStringList({"erase 0x2000", "erase 0xF800"}));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
}

TEST_F(TVB, SettingsSectionWriteErasesOnlyForOldBootloaders)
{
    for (uint8_t rev : {uint8_t(101), uint8_t(105)}) {
        SCOPED_TRACE(rev);
        TBootBench bench(BootEscConfig(0x3306, rev));
        ASSERT_TRUE(bench.Connect());
        const QByteArray block = EscBlock("Written");
        bench.Rig->Journal().Clear();
        TFlows flows;
        bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceWriteTorvanSetupSection(block, true));
        EXPECT_EQ(bench.Esc().Peek(0x7C00, 192), block);
        // Expected true for revision 101 and false for 105. The block has to arrive intact and
        // verify in both cases, with or without a separate erase.
        EXPECT_EQ(bench.Ops().contains(QStringLiteral("erase 0x7C00")), rev <= 101);
        EXPECT_TRUE(bench.Ops().contains(QStringLiteral("verify 0x7C00+192 ok")));
        ASSERT_FALSE(flows.isEmpty());
        EXPECT_EQ(flows.first(), std::make_pair(true, true));
        EXPECT_EQ(flows.last(), std::make_pair(true, false));
        // Read back through the settings object.
        QByteArray section;
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
        TTorvan esc;
        ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
        EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("Written"));
    }
}

struct TImageCase {
    uint16_t McuId;
    bool Enciphered;
};

// Runs the full write once per MCU on a new bench, then checks it from three sides: the order of
// operations in the journal, the mark as it was sent, and the flash at the end.
TEST_F(TVB, FullImageWriteMarksTheEscFirstAndWritesTheSettingsLast)
{
    // STM32F051x6 (settings last, 1 KiB pages), STM32G071x6 (64 KiB, 2 KiB
    // pages), MM32SPIN05 (cipher B).
    const TImageCase cases[] = {{0x3306, false}, {0x4706, true}, {0x3606, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.McuId);
        const bool is64k = IsMCU_64k(c.McuId);
        const uint16_t setup = SetupSectionStart(is64k);
        TBootBench bench(BootEscConfig(c.McuId, 105, c.Enciphered, "Old ESC"));
        ASSERT_TRUE(bench.Connect());
        QByteArray section;
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
        TTorvan target;
        // The write takes the settings object of the connected ESC, so it is filled from the
        // device before the journal is cleared.
        ASSERT_EQ(target.ReadSetupFromBinString(section, false), _SetupReadSuccess);

        const QByteArray plainFresh = EscBlock("New ESC", c.McuId);
        // The image must carry the block in the form the flash will hold, so enciphered parts get
        // it enciphered here.
        const QByteArray fresh = c.Enciphered ? EncipherBlock(plainFresh, c.McuId) : plainFresh;
        // 10001 bytes is 9 * 1024 + 785, so the code does not end on a block boundary. It runs up
        // to 0x2000 + 10001 = 0x4711, well below the settings.
        const QByteArray image = MakeImage(c.McuId, 10001, fresh);
        bench.Rig->Journal().Clear();
        TFlows flows;
        bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
        ASSERT_TRUE(bench.Link->Send_cmd_DeviceWriteFull(image, target, true));
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << qPrintable(TestUi().MessageTexts().join('|'));
        EXPECT_FALSE(TestUi().InfoPanel().Open);
        ASSERT_FALSE(flows.isEmpty());
        EXPECT_EQ(flows.last().second, false) << "the lamps end off";

        // The ESC's journal: the mark is written and found right, then the
        // application's first page goes, and the settings page comes last.
        const QStringList ops = bench.Ops();
        const QString setupHex = SimHex(setup);
        const qsizetype markWrite = ops.indexOf(QStringLiteral("write %1+256").arg(setupHex));
        const qsizetype markVerify = ops.indexOf(QStringLiteral("verify %1+256 ok").arg(setupHex));
        const qsizetype erase = ops.indexOf(QStringLiteral("erase 0x2000"));
        // indexOf gives -1 for a missing entry. With the first index known to be at least 0, the
        // two strict comparisons also prove that the verify and the erase are present.
        ASSERT_GE(markWrite, 0) << qPrintable(ops.join(", "));
        EXPECT_LT(markWrite, markVerify);
        EXPECT_LT(markVerify, erase);
        QString lastWrite;
        for (const QString& op : ops)
            if (op.startsWith(QStringLiteral("write ")))
                lastWrite = op;
        // The settings page goes in blocks of the bootloader's buffer (1 KiB).
        const int page = MCUInfoList[FindMCUidx(c.McuId)].Page;
        // With 1 KiB pages this is the page start, 0x7C00. With 2 KiB pages it is the second half,
        // 0xF800 + 2048 - 1024 = 0xFC00.
        EXPECT_EQ(lastWrite, QStringLiteral("write %1+1024").arg(SimHex(setup + page - 1024)));

        // The mark itself, as the emulator received it.
        const QByteArray received = bench.Rig->Journal().ReceivedBytes();
        // The mark has to be recovered from the bytes on the wire, because by now the new settings
        // have replaced it in flash.
        TTorvan marked;
        QByteArray markSection;
        {
            // The mark's data frame: 256 bytes and their CRC right after its set-buffer header.
            const QByteArray header = BootSetBufferHeader(0, 256);
            // The inner search finds the first address frame for the settings section, which
            // belongs to the mark's write since that precedes its verify. The header is searched
            // for from there on, so an earlier one cannot be picked up.
            const qsizetype at = received.indexOf(header, received.indexOf(BootAddressFrame(setup)));
            ASSERT_GE(at, 0);
            markSection = received.mid(at + header.size(), 256);
        }
        ASSERT_EQ(marked.ReadSetupFromBinString(markSection, false), _SetupReadSuccess);
        EXPECT_TRUE(marked.IsFlashFailed());

        // The flash now holds the image where it was written.
        const QByteArray flash = bench.Esc().Flash();
        EXPECT_EQ(flash.mid(0x2000, 10001), image.mid(0x2000, 10001));
        EXPECT_EQ(flash.mid(setup, int(fresh.size())), fresh);
        TTorvan after;
        // The raw flash bytes go in as they are, still enciphered for two of the cases, so this
        // also shows that the settings object can decode what was written.
        ASSERT_EQ(after.ReadSetupFromBinString(flash.mid(setup, 256), false), _SetupReadSuccess);
        EXPECT_EQ(after.Get_Eep_Name(), QStringLiteral("New ESC"));
        TestUi().Clear();
    }
}

// The fault is placed by counting answers: 3 + 3 + 2 + 6 = 14 complete the mark, the erase and the
// first verified block, and the extra 1 puts the silence at the next answer. The old firmware is
// then already damaged, and the mark is what tells so.
TEST_F(TVB, SilenceMidWriteLeavesTheEscMarkedFailed)
{
    TBootBench bench(BootEscConfig(0x3606, 105, true, "Old ESC"));
    ASSERT_TRUE(bench.Connect());
    QByteArray section;
    ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
    TTorvan target;
    ASSERT_EQ(target.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    const QByteArray image = MakeImage(0x3606, 8000, EncipherBlock(EscBlock("New ESC", 0x3606), 0x3606));
    TFlows flows;
    bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
    // The mark (3 answers) and its verify (3), the erase (2), the first
    // block of the image and its verify (6); silence from then on.
    bench.Rig->Inject(TSimFault::Silence(3 + 3 + 2 + 6 + 1));
    // Starts as true so that the false below can only come from the call. Here the failure is a
    // normal return with false, not an abort as with a failed settings verify.
    bool ok = true;
    EXPECT_TRUE(CatchAbort([&] { ok = bench.Link->Send_cmd_DeviceWriteFull(image, target, true); }));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(TestUi().MessageTexts().contains(QStringLiteral("Failed to write Flash!")));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    ASSERT_FALSE(flows.isEmpty());
    int on = 0;
    for (const auto& f : flows)
        on += f.second ? 1 : -1;
    // Each on counts +1 and each off -1, so zero means they are equal in number, whichever lamp
    // they belong to.
    EXPECT_EQ(on, 0) << "every lamp that went on went off";
    TTorvan after;
    // Taken straight from the emulator's flash, since the silent link could not deliver it.
    ASSERT_EQ(after.ReadSetupFromBinString(bench.Esc().SetupSection(), false), _SetupReadSuccess);
    EXPECT_TRUE(after.IsFlashFailed());
    EXPECT_EQ(after.Get_Eep_Name(), QStringLiteral("**FLASH*FAILED**"));
}

// The faults sit at answers 6, 9, 12 and 15, three apart, one for each verify attempt. The mask
// 0x30 ^ 0xC0 is 0xF0, and 0x30 ^ 0xF0 is 0xC0, so it turns the one answer byte into the other.
TEST_F(TVB, VerifyFailureOfTheSettingsEndsTheOperationAndLeavesNothingOn)
{
    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    TFlows flows;
    bench.Link->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
    // Every verify answer says the flash differs.
    for (int i = 0; i < 4; ++i)
        bench.Rig->Inject(TSimFault::CorruptByte(3 + 3 + 3 * i, 0, 0x30 ^ 0xC0));
    EnableLog();
    LogClear();
    // The guard lives to the end of the test, so the caller's panel is open throughout the
    // operation and accounts for the one opening counted below.
    TInfoGuard outer(ShowInfoProgress(1000, true, false)); // the caller's panel, as in a flash
    EXPECT_FALSE(CatchAbort([&] { bench.Link->Send_cmd_DeviceWriteTorvanSetupSection(EscBlock("X"), true); }));
    // Every log group was closed: the next line is a top-level entry.
    LogWriteLnBlack(QStringLiteral("after"));
    ASSERT_FALSE(LogTopEntries().empty());
    EXPECT_EQ(LogTopEntries().back()->Text(), QStringLiteral("after"));
    DisableLog();
    LogClear();
    EXPECT_TRUE(TestUi().MessageTexts().contains(QStringLiteral("Flash verify failed.\n\nOperation aborted")))
        << qPrintable(TestUi().MessageTexts().join('|'));
    EXPECT_EQ(TestUi().InfoOpenCount(), 1) << "no panel of its own inside the caller's";
    int on = 0;
    for (const auto& f : flows)
        on += f.second ? 1 : -1;
    EXPECT_EQ(on, 0) << "every lamp that went on went off";
    EXPECT_TRUE(bench.Boot().KeepAliveRunning()) << "the keep-alive runs again";
}

TEST_F(TVB, HangUpIsNoticedByTheKeepAlive)
{
    TBootBench bench;
    int lost = 0;
    bench.Link->SetOnInterfaceConnectionLost([&](QObject*) { ++lost; });
    // Shortened before connecting so that the loss shows up quickly; nothing else in this test
    // talks to the ESC after the line closes.
    bench.Boot().SetKeepAliveInterval(200);
    ASSERT_TRUE(bench.Connect());
    bench.Rig->CloseLine();
    EXPECT_TRUE(WaitFor([&] { return lost > 0; }, 5000));
    // Leaves time for a second report before the count is checked: the loss must be announced
    // exactly once.
    DelayMs(500);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.Link->DeviceConnected());
    EXPECT_FALSE(bench.Boot().ComPort()->Connected());
    TestUi().Clear();
}

TEST_F(TVB, OperationSetAsTheManagerSeesIt)
{
    TBootBench bench;
    // Calls through this reference use the TEscLink interface rather than the bench's own link
    // type.
    TEscLink& link = *bench.Link;
    EXPECT_FALSE(link.DeviceConnected());
    EXPECT_EQ(link.DeviceIDConnected(), 0);
    ASSERT_TRUE(link.ConnectDevice(false));
    EXPECT_EQ(link.DeviceIDConnected(), 0x3306);
    // Everything from 0x2000 to the end of flash counts, 24576 bytes, with the settings page
    // included.
    EXPECT_EQ(link.FlashSizeForApp(), 32768 - 8192);
    EXPECT_EQ(link.FlashPageSize(), 1024);
    EXPECT_TRUE(bench.Link->VerifyEnabled());
    EXPECT_TRUE(bench.Link->CanReadFlash());
    QByteArray data;
    // 300 bytes is more than 256 and not a multiple of it, so the length must come back exact. The
    // data then serves as the reference for the verify at the same address.
    EXPECT_TRUE(link.Send_cmd_DeviceReadFlash(data, 0x7C00, 300));
    EXPECT_EQ(data, bench.Esc().Peek(0x7C00, 300));
    EXPECT_TRUE(link.Send_cmd_DeviceVerify(data, 0x7C00, nullptr, true));
    QStringList ports;
    EXPECT_TRUE(link.GetComPortList(ports));
    EXPECT_FALSE(ports.isEmpty());
}

} // namespace
