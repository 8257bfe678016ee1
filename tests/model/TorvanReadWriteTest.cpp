/*
 * Checks how a settings block is found, deciphered, judged and decoded, and how it is written
 * back. The tests feed fixture files, built blocks or whole firmware images to
 * ReadSetupFromBinString and look at the status, the values, and the messages caught by the
 * scripted UI. Status and values are separate matters: some blocks read with success yet stay
 * undecoded, and some failures keep layout and revision for the message. Writing is checked byte
 * for byte, where the flash counter is the one expected difference from the block that was read.
 * Log and defaults list are shared, so the fixture resets them around each test.
 */
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "hexfile.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

QByteArray Block(const TBlockParams& params)
{
    return MakePlainBlock(params);
}

// Sets the three revision numbers and leaves the rest at the defaults. Main and sub together with
// the layout revision decide whether a block is readable at all.
TBlockParams Params(uint8_t main, uint8_t sub, uint8_t layoutRev)
{
    TBlockParams s;
    s.Main = main;
    s.Sub = sub;
    s.LayoutRev = layoutRev;
    return s;
}

// The values of every numeric parameter, for comparing two objects.
QList<uint16_t> Values(const TTorvan& t)
{
    QList<uint16_t> v;
    // Ids start at 1, so index 0 of the list holds id 1 and mid(3) begins with id 4.
    for (int id = 1; id <= Eep_Nondamped_Capable_ID; ++id)
        v << t.GetParameterValue(TTorvanParameterID(id));
    return v;
}

class TorvanReadWriteTest : public ::testing::Test {
protected:
    void SetUp() override { ESCDefaultsList.clear(); }
    // Runs even when an ASSERT ended the test early, so an enabled log cannot reach the next test.
    void TearDown() override
    {
        DisableLog();
        LogClear();
    }
};

TEST_F(TorvanReadWriteTest, InitState)
{
    // An object that was not read holds usable defaults with a failed status. A read that fails
    // for good has to bring an object back to these same values, which
    // UnreadableBlockIsLoggedShownAndResets checks.
    TTorvan t;
    EXPECT_EQ(t.GetReadSettingResult(), _SetupReadFailed);
    EXPECT_EQ(t.GetFirmwareRev(), 3280);
    EXPECT_EQ(t.Get_Eep_Layout_Revision(), 46);
    EXPECT_EQ(t.Get_Eep_Name(), QString());
    // The name field is 16 blanks while the name itself reads as empty, because the getter trims
    // what the field holds.
    TESC_Name blanks;
    blanks.fill(0x20);
    EXPECT_EQ(t.Get_Eep_Name_Bytes(), blanks);
    EXPECT_EQ(t.Get_Eep_ESC_Layout(), QString());
    EXPECT_EQ(t.Get_Eep_ESC_MCU(), QString());
    EXPECT_EQ(t.Get_Eep_Note_Array(), DefaultNoteArray);
    EXPECT_EQ(t.GetMCU_DeviceID(), 0);
    EXPECT_EQ(t.Get_Eep_Pgm_Direction(), 1);
    EXPECT_EQ(t.Get_Eep_Pgm_Rampup_Pwr(), 50);
    EXPECT_EQ(t.Get_Eep_Pgm_Min_Throttle(), 1040);
    EXPECT_EQ(t.Get_Eep_Pgm_Beacon_Delay(), 600);
    EXPECT_EQ(t.Get_Eep_Pgm_Pwm_Frequency_Lo(), 24);
    EXPECT_EQ(t.Get_Eep_Hw_Voltage_Sense_Capable(), 0xFF);
    EXPECT_EQ(t.GetInfoString(), QString());
}

TEST_F(TorvanReadWriteTest, SectionTooSmallOrErased)
{
    TTorvan t;
    // 144 bytes reach to the end of the name field at 128 + 16 and are the least that is looked
    // at, so 143 is refused on length. The next call has just enough bytes and is judged by
    // content.
    EXPECT_EQ(t.ReadSetupFromBinString(QByteArray(143, 'x'), true), _SetupSectionTooSmall);
    EXPECT_EQ(t.ReadSetupFromBinString(QByteArray(144, char(0xFF)), true), _SetupErased);
    // The second argument switches messages on. It is false here, so only the two reads above
    // appear in the list of messages.
    EXPECT_EQ(t.ReadSetupFromBinString(QByteArray(), false), _SetupSectionTooSmall);
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Setup section size too small: 143"),
                                                    QStringLiteral("Setup section seems to be erased")}));
    // The statuses that reset the object also empty the message.
    EXPECT_EQ(t.GetlastErrorMsg(), QString());
    EXPECT_EQ(t.GetReadSettingResult(), _SetupSectionTooSmall);
}

TEST_F(TorvanReadWriteTest, PlainFixtures)
{
    TTorvan t;
    ASSERT_EQ(t.ReadSetupFromBinString(LoadFixture(QStringLiteral("f051_plain.bin")), true), _SetupReadSuccess);
    EXPECT_FALSE(t.IsEnciph());
    EXPECT_FALSE(t.IsWrongReleaseKind());
    EXPECT_EQ(t.GetMCU_DeviceID(), 0x3306);
    EXPECT_EQ(t.GetMCU_Name(), QStringLiteral("STM32F051x6"));
    EXPECT_EQ(t.Get_Eep_ESC_MCU(), QStringLiteral("#Torvan_32*STM32F051x6#"));
    EXPECT_FALSE(t.Is_64k());
    EXPECT_FALSE(t.UsesT2());
    EXPECT_EQ(t.Get_Eep_ESC_Layout(), QStringLiteral("FIXTURE_ESC_32K"));
    // The letter outside ASCII shows that the name bytes are read as Latin-1 and not as UTF-8.
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Fixt\u00fcre F051"));
    EXPECT_EQ(t.GetFirmwareRevStr(), QStringLiteral("32.8"));
    EXPECT_EQ(t.GetDetectedESCLayout(), QStringLiteral("Found ESC Type: \"FIXTURE_ESC_32K\"."));
    EXPECT_EQ(t.GetlastErrorMsg(), QString());
    EXPECT_EQ(t.Get_Eep_Pgm_Volt_Prot(), 6);
    EXPECT_EQ(t.Get_Eep_Pgm_Min_Throttle(), 1040);
    EXPECT_EQ(t.Get_Eep_Pgm_Max_Throttle(), 1960);
    EXPECT_EQ(t.Get_Eep_Pgm_Beacon_Delay(), 600);
    EXPECT_EQ(t.Get_Eep_Pgm_LED_Control(), 0x0F);
    EXPECT_EQ(t.Get_HW_LED_Count(), 3);
    EXPECT_EQ(t.Get_Eep_Pgm_Curr_Sense_Cal(), 105);
    EXPECT_EQ(t.Get_Eep_Pgm_Pwm_Frequency_Lo(), 24);
    EXPECT_EQ(t.Get_Eep_Pgm_Pwm_Frequency_Hi(), 48);
    EXPECT_EQ(t.Get_Eep_Pgm_SPORT_Physical_ID(), 5);
    EXPECT_EQ(t.Get_Eep_Hw_Pwm_Freq_Min(), 16);
    EXPECT_EQ(t.Get_Eep_Note_Config(), 0x80);
    EXPECT_EQ(t.Get_Eep_Note_Array()[1], 0x89);
    EXPECT_EQ(t.GetFlashCounter(), 4);
    // Messages were switched on for the first read, so the empty list shows that a good read stays
    // silent.
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    TTorvan g;
    ASSERT_EQ(g.ReadSetupFromBinString(LoadFixture(QStringLiteral("g071_plain.bin")), false), _SetupReadSuccess);
    EXPECT_TRUE(g.Is_64k());
    EXPECT_TRUE(g.IsTorvan32Beta());
    EXPECT_TRUE(g.IsPwmFreqHiByRPM());
    EXPECT_EQ(g.Get_Eep_Pgm_Demag_Comp(), 2);

    TTorvan m;
    ASSERT_EQ(m.ReadSetupFromBinString(LoadFixture(QStringLiteral("mm32_plain.bin")), false), _SetupReadSuccess);
    EXPECT_TRUE(m.UsesT2());
    // The revision in this fixture still has the single PWM frequency, id 6, but no sine mode yet.
    // Its hardware bytes read as 0xFF, not as 0, which would be a value of its own.
    EXPECT_TRUE(m.IsParameterExisting(Eep_Pgm_Pwm_Frequency_ID));
    EXPECT_EQ(m.Get_Eep_Pgm_Pwm_Frequency(), 24);
    EXPECT_FALSE(m.IsParameterExisting(Eep_Pgm_Sine_Mode_ID));
    EXPECT_EQ(m.Get_Eep_Hw_Pwm_Freq_Min(), 0xFF);
    EXPECT_EQ(m.Get_Eep_SPORT_Capable(), 0xFF);
}

TEST_F(TorvanReadWriteTest, EncipheredFixturesDecodeLikeTheirPlainTwins)
{
    struct {
        const char* Enciphered;
        const char* Plain;
        TSetupStatus Status;
    } cases[] = {
        {"f051_enc_a.bin", "f051_plain.bin", _SetupReadSuccess},
        {"g071_enc_a.bin", "g071_plain.bin", _SetupReadSuccess},
        {"mm32_enc_b.bin", "mm32_plain.bin", _SetupReadSuccess},
        {"f051_enc_a_alt.bin", "f051_plain.bin", _SetupAlternateKey},
        {"mm32_enc_b_alt.bin", "mm32_plain.bin", _SetupAlternateKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Enciphered);
        TTorvan plain, enc;
        ASSERT_EQ(plain.ReadSetupFromBinString(LoadFixture(QLatin1String(c.Plain)), false), _SetupReadSuccess);
        ASSERT_EQ(enc.ReadSetupFromBinString(LoadFixture(QLatin1String(c.Enciphered)), false), c.Status);
        EXPECT_TRUE(enc.IsEnciph());
        // MCU, layout and firmware revision are available with either key. Only the remaining
        // settings depend on the status and are checked in the two branches below.
        EXPECT_EQ(enc.GetMCU_DeviceID(), plain.GetMCU_DeviceID());
        EXPECT_EQ(enc.Get_Eep_ESC_Layout(), plain.Get_Eep_ESC_Layout());
        EXPECT_EQ(enc.GetFirmwareRev(), plain.GetFirmwareRev());
        if (c.Status == _SetupReadSuccess) {
            EXPECT_FALSE(enc.IsWrongReleaseKind());
            EXPECT_EQ(Values(enc), Values(plain));
            EXPECT_EQ(enc.Get_Eep_Name(), plain.Get_Eep_Name());
            EXPECT_EQ(enc.Get_Eep_Note_Array(), plain.Get_Eep_Note_Array());
            // Comparing the written blocks also catches differences in bytes that none of the
            // getters above return.
            QByteArray a, b;
            enc.WriteSetupToString(a);
            plain.WriteSetupToString(b);
            EXPECT_EQ(a, b);
        } else {
            // Settings of the alternate key are not decoded.
            EXPECT_TRUE(enc.IsWrongReleaseKind());
            EXPECT_EQ(enc.Get_Eep_Name(), QString());
            EXPECT_NE(Values(enc), Values(plain));
        }
    }
}

TEST_F(TorvanReadWriteTest, SectionChoiceByLength)
{
    const QByteArray g071 = LoadFixture(QStringLiteral("g071_plain.bin"));
    const QByteArray f051 = LoadFixture(QStringLiteral("f051_plain.bin"));
    // A 0x10000 image holds its settings at 0xF800 and a 0x8000 image at 0x7C00. All other bytes
    // are 0xFF, so looking at the wrong place finds nothing but erased flash.
    QByteArray image64(0x10000, char(0xFF));
    image64.replace(0xF800, g071.size(), g071);
    QByteArray image32(0x8000, char(0xFF));
    image32.replace(0x7C00, f051.size(), f051);
    // An enciphered section inside an image is found too.
    QByteArray image32enc(0x8000, char(0xFF));
    image32enc.replace(0x7C00, 256, LoadFixture(QStringLiteral("f051_enc_a.bin")));

    TTorvan t;
    // One object is used for all reads, so each result also has to replace what the read before
    // left behind.
    EXPECT_EQ(t.ReadSetupFromBinString(image64, false), _SetupReadSuccess);
    EXPECT_EQ(t.GetMCU_DeviceID(), 0x4706);
    EXPECT_EQ(t.ReadSetupFromBinString(image32, false), _SetupReadSuccess);
    EXPECT_EQ(t.GetMCU_DeviceID(), 0x3306);
    EXPECT_EQ(t.ReadSetupFromBinString(image32enc, false), _SetupReadSuccess);
    EXPECT_TRUE(t.IsEnciph());
    // 192 + 64 = 256 bytes is just the length of an enciphered block, but the content is plain.
    // The length alone must not decide whether to decipher.
    EXPECT_EQ(t.ReadSetupFromBinString(f051 + QByteArray(64, char(0xFF)), false), _SetupReadSuccess);
    EXPECT_FALSE(t.IsEnciph());
}

// Firmware images reach 1 MiB and a start-up scan reads the settings of every
// one: the block check may decipher only the bytes a settings block can use
// (256 enciphered bytes a trial), never the whole rest of the image.
TEST_F(TorvanReadWriteTest, LargeImageDeciphersOnlyTheBlock)
{
    constexpr qsizetype MiB = 0x100000;
    constexpr qint64 TrialBytes = 256;
    auto image = [](const QByteArray& block) {
        QByteArray b(MiB, char(0xFF));
        // An empty block replaces zero bytes and leaves the image as it is, which is how the first
        // row gets its image without settings.
        b.replace(0xF800, block.size(), block);
        b[MiB - 1] = 0;  // data near the end, as a small HEX file may give
        return b;
    };
    const struct {
        const char* What;
        QByteArray Block;
        TSetupStatus Status;
        // DecryptFlashData takes three yes/no choices, so there are at most eight ways to try. The
        // unreadable image may use all of them, 8 x 256 = 2048 bytes, while a plain block must be
        // recognised without deciphering a single byte.
        qint64 MaxBytes;  // the trials needed times the bytes of one
    } cases[] = {
        {"nothing but a byte at the end", QByteArray(), _SetupReadFailed, 8 * TrialBytes},
        {"g071_enc_a.bin", LoadFixture(QStringLiteral("g071_enc_a.bin")), _SetupReadSuccess, 2 * TrialBytes},
        {"mm32_enc_b_alt.bin", LoadFixture(QStringLiteral("mm32_enc_b_alt.bin")), _SetupAlternateKey, 7 * TrialBytes},
        {"g071_plain.bin", LoadFixture(QStringLiteral("g071_plain.bin")), _SetupReadSuccess, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTorvan t;
        TDecipherByteCounter counter;
        EXPECT_EQ(t.ReadSetupFromBinString(image(c.Block), false), c.Status);
        // Read before the block is decoded on its own below, since that read deciphers bytes as
        // well and would add to the count.
        EXPECT_LE(counter.Bytes(), c.MaxBytes);
        if (c.Block.isEmpty())
            continue;
        // The same outcome as the block read on its own.
        TTorvan alone;
        ASSERT_EQ(alone.ReadSetupFromBinString(c.Block, false), c.Status);
        EXPECT_EQ(t.IsEnciph(), alone.IsEnciph());
        EXPECT_EQ(t.GetMCU_DeviceID(), alone.GetMCU_DeviceID());
        EXPECT_EQ(t.Get_Eep_ESC_Layout(), alone.Get_Eep_ESC_Layout());
        EXPECT_EQ(t.GetFirmwareRev(), alone.GetFirmwareRev());
        EXPECT_EQ(Values(t), Values(alone));
        EXPECT_EQ(t.Get_Eep_Name(), alone.Get_Eep_Name());
        QByteArray a, b;
        t.WriteSetupToString(a);
        alone.WriteSetupToString(b);
        EXPECT_EQ(a, b);
    }
}

// On demand (see README, Benchmark): the settings read of images that a
// HEX file of a few records makes from data near 128 KiB, 512 KiB and 1 MiB,
// beside the unreadable 192-byte block alone, which is the floor.
TEST_F(TorvanReadWriteTest, DISABLED_BenchmarkSettingsReadOfLargeImages)
{
    auto record = [](int type, uint16_t offset, const QByteArray& data) {
        QByteArray body;
        // Builds an Intel HEX record: length, 16-bit address with the high byte first, type and
        // data.
        body.append(char(data.size())).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type)).append(data);
        uint8_t sum = 0;
        for (char c : body)
            sum = uint8_t(sum + uint8_t(c));
        // The checksum brings the sum of all bytes to 0 modulo 256. A sum of 1 gives 0xFF, as in
        // the end record used below, and a sum of 0 gives 0x100, which the cast cuts to 0.
        body.append(char(uint8_t(0x100 - sum)));
        return ':' + body.toHex().toUpper() + '\n';
    };
    auto timeRead = [](const QByteArray& s, qint64& bytes) {
        constexpr int Rounds = 5;
        TDecipherByteCounter counter;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Rounds; ++i) {
            TTorvan t;
            EXPECT_EQ(t.ReadSetupFromBinString(s, false), _SetupReadFailed);
        }
        // Every round does the same work, so the division gives the bytes of one read. The time
        // below is averaged over the rounds too and turned from nanoseconds into milliseconds.
        bytes = counter.Bytes() / Rounds;
        return double(timer.nsecsElapsed()) / 1e6 / Rounds;
    };
    qint64 bytes = 0;
    const double reference = timeRead(QByteArray(192, '\0'), bytes);
    std::printf("%-34s %10.3f ms %9lld bytes deciphered\n", "192-byte block alone (reference)", reference,
                static_cast<long long>(bytes));
    for (uint32_t size : {0x20000u, 0x80000u, 0x100000u}) {
        // Four data bytes starting at size - 4 end exactly at the wanted size. For 0x20000 that is
        // address 0x1FFFC: the type 4 record carries the upper half 0x0001 and the data record the
        // lower half 0xFFFC.
        const uint32_t last = size - 4;
        // The upper half is padded to four hex digits because the record needs two whole bytes,
        // high byte first.
        const QByteArray hex = record(4, 0, QByteArray::fromHex(QByteArray::number(last >> 16, 16).rightJustified(4, '0')))
                               + record(0, uint16_t(last), QByteArray::fromHex("00010203")) + ":00000001FF\n";
        THexFileRecords records;
        ParseHexText(hex, records);
        const QByteArray image = HexRecordsToImage(records);
        // Without this a wrongly built HEX text would still be timed, but under the wrong size.
        ASSERT_EQ(image.size(), qsizetype(size));
        const double ms = timeRead(image, bytes);
        std::printf("image 0x%06X from %2lld bytes of HEX  %10.3f ms %9lld bytes deciphered  (%.1f x reference)\n",
                    size, static_cast<long long>(hex.size()), ms, static_cast<long long>(bytes), ms / reference);
    }
}

TEST_F(TorvanReadWriteTest, UnreadableBlockIsLoggedShownAndResets)
{
    QByteArray block = LoadFixture(QStringLiteral("f051_plain.bin"));
    // Swaps the 11 characters that open the MCU field for a text of the same length, so nothing
    // behind them moves. Without the expected opening the block is not recognised as settings at
    // all.
    block.replace(96, 11, QByteArray("#Torvan_31*"));
    EnableLog();
    LogClear();
    TTorvan t;
    // A good read comes first, so that the checks at the end show values being reset and not just
    // values that were there from the start.
    ASSERT_EQ(t.ReadSetupFromBinString(LoadFixture(QStringLiteral("f051_plain.bin")), false), _SetupReadSuccess);
    EXPECT_EQ(t.ReadSetupFromBinString(block, true), _SetupReadFailed);
    const QString msg = QStringLiteral("Found ESC Type: \"Unknown ESC\".\nSetup read failed for unknown reason");
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{msg});
    ASSERT_FALSE(LogTopEntries().empty());
    // The newest entry is the last one in the list.
    const TColTreeViewItem& row = *LogTopEntries().back();
    ASSERT_EQ(row.FColStrList.size(), 1);
    EXPECT_EQ(row.FColStrList[0].Col, LogColor::Red);
    // The log row keeps the two sentences apart.
    EXPECT_EQ(row.FColStrList[0].Str, QStringLiteral("Found ESC Type: \"Unknown ESC\". Setup read failed for unknown reason"));
    // Back in the state of an unread ESC.
    EXPECT_EQ(t.GetFirmwareRev(), 3280);
    EXPECT_EQ(t.Get_Eep_Pgm_Rampup_Pwr(), 50);
    EXPECT_EQ(t.Get_Eep_Note_Array(), DefaultNoteArray);
    EXPECT_EQ(t.Get_Eep_Name(), QString());
    EXPECT_EQ(t.Get_Eep_ESC_Layout(), QString());
    EXPECT_EQ(t.GetMCU_DeviceID(), 0);
}

TEST_F(TorvanReadWriteTest, UnknownMcuKeepsLayoutAndIsNotShown)
{
    QByteArray block = LoadFixture(QStringLiteral("f051_plain.bin"));
    // Filled up to 32 bytes so the name field behind it keeps its place. The opening is right and
    // only the MCU is unknown, so the block counts as settings and the layout can still be named.
    block.replace(96, 32, QByteArray("#Torvan_32*STM32F999x6#").leftJustified(32, char(0xFF)));
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(block, true), _SetupMCUid_Error);
    // Messages are switched on, yet this status shows none; the text is left for the caller in
    // GetlastErrorMsg.
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_EQ(t.GetlastErrorMsg(), QStringLiteral("Found ESC Type: \"FIXTURE_ESC_32K\".\nMCU ID error!\n"
                                                  "\"#Torvan_32*STM32F999x6#\"\n\nUnflashed, erased or invald ESC type?"));
    EXPECT_EQ(t.Get_Eep_ESC_Layout(), QStringLiteral("FIXTURE_ESC_32K"));
    EXPECT_EQ(t.Get_Eep_Name(), QString());  // not decoded
    EXPECT_NE(t.GetInfoString(), QString());
}

TEST_F(TorvanReadWriteTest, EncipheredErasedSection)
{
    // An erased section that the ESC stores enciphered.
    const QByteArray enc = EncipherBlock(QByteArray(192, char(0xFF)), 0x3306);
    // The raw bytes are not 0xFF, so the erased state can only be seen after deciphering.
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(enc, false), _SetupErased);
}

TEST_F(TorvanReadWriteTest, PrototypeRevisionIsNotDecoded)
{
    TTorvan t;
    // The read succeeds and the revision is known, but the other settings keep their defaults.
    // Code that needs the values has to ask IsWrongReleaseKind and not only the status.
    EXPECT_EQ(t.ReadSetupFromBinString(Block(Params(31, 5, 46)), false), _SetupReadSuccess);
    EXPECT_TRUE(t.IsWrongReleaseKind());
    EXPECT_FALSE(t.IsTorvan32Beta());
    EXPECT_EQ(t.GetFirmwareRev(), 3105);
    EXPECT_EQ(t.Get_Eep_Name(), QString());
    // Leaves out the first three ids and expects the remaining ones to equal those of an object
    // that was not read.
    EXPECT_EQ(Values(t).mid(3), Values(TTorvan()).mid(3));
}

TEST_F(TorvanReadWriteTest, RevisionAndLayoutWindows)
{
    // The rows sit at the edges of what fits together. 32.70 takes layout 44 but neither 43 nor
    // 45; 32.71 still reads with 48, while 49 counts as too new. A pair that does not fit is a
    // failed read, whereas a revision or layout beyond the known ones is unsupported.
    struct {
        uint8_t Main, Sub, Layout;
        TSetupStatus Status;
    } cases[] = {
        {32, 0, 40, _SetupReadSuccess},
        {32, 35, 40, _SetupReadSuccess},
        {32, 40, 41, _SetupReadSuccess},
        {32, 40, 42, _SetupReadFailed},
        {32, 60, 42, _SetupReadSuccess},
        {32, 70, 44, _SetupReadSuccess},
        {32, 70, 43, _SetupReadFailed},
        {32, 70, 45, _SetupReadFailed},
        {32, 71, 44, _SetupReadSuccess},
        {32, 71, 48, _SetupReadSuccess},
        {32, 71, 49, _SetupUnsupportedRevision},
        {32, 80, 46, _SetupReadSuccess},
        {32, 80, 47, _SetupReadFailed},
        {32, 85, 51, _SetupUnsupportedRevision},
        {32, 95, 48, _SetupUnsupportedRevision},
        {32, 90, 46, _SetupUnsupportedRevision},
        {30, 80, 46, _SetupReadFailed},
        {41, 0, 40, _SetupReadFailed},
        {32, 100, 46, _SetupReadFailed},
        // Newer main revisions are reported as newer, whatever their layout.
        {33, 0, 40, _SetupUnsupportedRevision},
        {33, 10, 50, _SetupUnsupportedRevision},
        {40, 5, 46, _SetupUnsupportedRevision},
    };
    for (const auto& c : cases) {
        TTorvan t;
        EXPECT_EQ(t.ReadSetupFromBinString(Block(Params(c.Main, c.Sub, c.Layout)), true), c.Status)
            << int(c.Main) << "." << int(c.Sub) << " layout " << int(c.Layout);
        if (c.Status == _SetupUnsupportedRevision) {
            // Revisions stay for the message; the values are not decoded.
            EXPECT_EQ(t.Get_Eep_FW_Main_Revision(), c.Main);
            // The empty name shows that decoding stopped before the settings, although the
            // revision was kept.
            EXPECT_EQ(t.Get_Eep_Name(), QString());
        }
    }
    TTorvan t;
    // Sub revision 10 appears as 33.1 in the text, because a trailing zero is dropped; sub
    // revision 1 would be 33.01.
    ASSERT_EQ(t.ReadSetupFromBinString(Block(Params(33, 10, 46)), true), _SetupUnsupportedRevision);
    EXPECT_EQ(t.GetlastErrorMsg(), QStringLiteral("Found ESC Type: \"FIXTURE_ESC_32K\".\n"
                                                  "This application supports firmware up to revision 32.80.\n"
                                                  "Found firmware revision: 33.1"));
    EXPECT_TRUE(t.IsUnsupportedRevision());
}

TEST_F(TorvanReadWriteTest, ShortSectionNeedsTheWholeBlockFromLayout41)
{
    TTorvan t;
    // 160 bytes pass the first check for 144, but layout 46 also has music data up to byte 192.
    // The block is refused only once its revision is known, and the message gives the real length.
    EXPECT_EQ(t.ReadSetupFromBinString(Block(Params(32, 80, 46)).left(160), true), _SetupSectionTooSmall);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Setup section size too small: 160")});
    // One byte short of the full 192 is already too little from layout 41 on.
    EXPECT_EQ(t.ReadSetupFromBinString(Block(Params(32, 40, 41)).left(191), false), _SetupSectionTooSmall);
    // A layout that ends with the name field is whole at 144 bytes.
    EXPECT_EQ(t.ReadSetupFromBinString(Block(Params(32, 30, 40)).left(144), false), _SetupReadSuccess);
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Fixture"));
}

TEST_F(TorvanReadWriteTest, WriteGivesTheFixtureBackButTheFlashCounter)
{
    for (const char* name : {"f051_plain.bin", "g071_plain.bin", "mm32_plain.bin"}) {
        const QByteArray fixture = LoadFixture(QLatin1String(name));
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(fixture, false), _SetupReadSuccess) << name;
        QByteArray written;
        ASSERT_TRUE(t.WriteSetupToString(written));
        QByteArray expected = fixture;
        // Byte 47 is the flash counter. Writing puts 0xFF there whatever was read, so it is the
        // one byte that may differ from the fixture.
        expected[47] = char(0xFF);
        EXPECT_EQ(written.toHex(' '), expected.toHex(' ')) << name;
    }
    // Blocks of every layout revision round-trip too.
    for (const auto& rev : {std::pair{0, 40}, {40, 41}, {50, 42}, {61, 43}, {70, 44}, {71, 45}, {80, 46}, {81, 47}, {81, 48}}) {
        // The pairs hold sub and layout revision, in that order. Together they cover layouts 40 to
        // 48, so a field lost or misplaced for one layout shows as a changed byte.
        const QByteArray block = Block(Params(32, uint8_t(rev.first), uint8_t(rev.second)));
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess) << rev.second;
        QByteArray written;
        t.WriteSetupToString(written);
        QByteArray expected = block;
        expected[47] = char(0xFF);
        EXPECT_EQ(written.toHex(' '), expected.toHex(' ')) << "layout " << rev.second;
    }
}

TEST_F(TorvanReadWriteTest, LowVoltageByteCarriesAnOffset)
{
    // The stored byte is the value plus 24: 30 is read as 6 and written as 30 again. 0 stands for
    // itself, and 24 also gives 0 and goes back as 0, not as 24. The 41 is read as 11 and so
    // written as 35, which makes it a row that does not return its own byte.
    struct {
        uint8_t Stored;
        uint8_t Value;
        uint8_t Written;
    } cases[] = {{30, 6, 30}, {0, 0, 0}, {24, 0, 0}, {40, 16, 40}, {41, 11, 35}};
    for (const auto& c : cases) {
        QByteArray block = Block(Params(32, 80, 46));
        block[16] = char(c.Stored);
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
        EXPECT_EQ(t.Get_Eep_Pgm_Volt_Prot(), c.Value) << int(c.Stored);
        QByteArray written;
        t.WriteSetupToString(written);
        EXPECT_EQ(uint8_t(written[16]), c.Written) << int(c.Stored);
    }
}

TEST_F(TorvanReadWriteTest, Names)
{
    TTorvan t;
    // 20 characters are cut to the 16 that the field can hold.
    t.Set_Eep_Name(QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    // The character 0xFF is dropped without leaving a blank, and the outer blanks are trimmed. The
    // inner one stays, so the result has a single space between the words.
    t.Set_Eep_Name(QStringLiteral("  Front \u00ffLeft "));
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Front Left"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(t.Get_Eep_Name_Bytes().data()), 16),
              QByteArray("Front Left      "));

    TestUi().Clear();
    for (const QString& reserved : {QStringLiteral("**FLASH*FAILED**"), QStringLiteral("*****INVALID****")}) {
        // A refused name leaves the one set before in place and shows one message.
        t.Set_Eep_Name(reserved);
        EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Front Left"));
    }
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Unable to set reserved word \"**FLASH*FAILED**\""),
                                                    QStringLiteral("Unable to set reserved word \"*****INVALID****\"")}));

    // Latin-1 names survive a read, a set and a write byte for byte.
    const QByteArray fixture = LoadFixture(QStringLiteral("f051_plain.bin"));
    ASSERT_EQ(t.ReadSetupFromBinString(fixture, false), _SetupReadSuccess);
    t.Set_Eep_Name(t.Get_Eep_Name());
    QByteArray written;
    t.WriteSetupToString(written);
    EXPECT_EQ(written.mid(128, 16), fixture.mid(128, 16));
    // Offset 132 is the fifth name character, the u with two dots, which is 0xFC in Latin-1. As
    // UTF-8 it would take two bytes and move the rest of the name.
    EXPECT_EQ(uint8_t(written[132]), 0xFC);
}

// A name with a line break or another control character would break every
// line-based text it lands in (setup files, the log, the info strings): each
// one becomes a blank, wherever it sits, in a name read from an ESC or set.
TEST_F(TorvanReadWriteTest, ControlCharactersInNamesBecomeBlanks)
{
    // Reading and setting clean up differently. A read turns control characters into blanks but
    // keeps each character's position, so the field may start with a blank; only the getter trims.
    // Setting trims first and then stores. A raw tab, A, carriage return, B and DEL is therefore
    // kept as " A B " after a read but as "A B" after a set.
    const struct {
        QByteArray Raw;  // at most 16 bytes
        const char* Name;
        const char* Field;  // the 16 name bytes as read, before blank padding
    } cases[] = {
        {"X\n[ESC8]", "X [ESC8]", "X [ESC8]"},
        {"\tA\rB\x7f", "A B", " A B "},
        {QByteArray("A\x00\x1f" "B", 4), "A  B", "A  B"},
        {"\x7f" "Front\x7f", "Front", " Front "},
        {"Rear\x01Left\x1b", "Rear Left", "Rear Left "},
    };
    auto bytes = [](const TESC_Name& n) {
        return QByteArray(reinterpret_cast<const char*>(n.data()), qsizetype(n.size())).toHex(' ').toStdString();
    };
    // Pads to the full 16 bytes with blanks, as the field is stored.
    auto padded = [](const char* s) { return QByteArray(s).leftJustified(16, ' ').toHex(' ').toStdString(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Raw.toHex(' ').toStdString());
        TBlockParams params = Params(32, 80, 46);
        params.Name = c.Raw;
        TTorvan read;
        ASSERT_EQ(read.ReadSetupFromBinString(Block(params), false), _SetupReadSuccess);
        EXPECT_EQ(read.Get_Eep_Name().toStdString(), c.Name);
        EXPECT_EQ(bytes(read.Get_Eep_Name_Bytes()), padded(c.Field));
        // Writing must return the cleaned field with its leading blanks, not the trimmed name and
        // not the raw control characters.
        QByteArray written;
        read.WriteSetupToString(written);
        EXPECT_EQ(written.mid(128, 16).toHex(' ').toStdString(), padded(c.Field));
        EXPECT_TRUE(read.GetInfoString().startsWith(QStringLiteral("Name: ") + QLatin1String(c.Name) + QLatin1Char('\n')));

        TTorvan set;
        // The array keeps its own length, so a zero byte inside the raw name does not end the text
        // early.
        set.Set_Eep_Name(QString::fromLatin1(c.Raw));
        EXPECT_EQ(set.Get_Eep_Name().toStdString(), c.Name);
        EXPECT_EQ(bytes(set.Get_Eep_Name_Bytes()), padded(c.Name));
    }
}

// A name that only becomes a reserved mark once it is cleaned, trimmed or cut
// to 16 bytes would still plant the mark in the ESC.
TEST_F(TorvanReadWriteTest, NamesThatBecomeAReservedMarkAreRefused)
{
    // Each name turns into a mark by another route: cutting to 16 characters, trimming, dropping
    // 0xFF, or blanking a control character that is then trimmed. "*****INVALID*****" has 17
    // characters and loses its last star. The check for reserved words therefore has to look at
    // the finished name.
    const QString cases[] = {
        QStringLiteral("**FLASH*FAILED**1234"),
        QStringLiteral(" **FLASH*FAILED** "),
        QStringLiteral("**FLASH*\u00ffFAILED**"),
        QStringLiteral("*****INVALID****\u00ff"),
        QStringLiteral("*****INVALID*****"),
        QStringLiteral("\u007f*****INVALID****"),
        QStringLiteral("\n**FLASH*FAILED**\r\n"),
    };
    for (const QString& name : cases) {
        TestUi().Clear();
        TTorvan t;
        // Gives the object a name worth keeping, so a refusal can be told from a name that was
        // merely emptied.
        t.Set_Eep_Name(QStringLiteral("Front"));
        t.Set_Eep_Name(name);
        EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Front")) << name.toStdString();
        EXPECT_FALSE(t.IsFlashFailed() || t.IsSettingsRestored()) << name.toStdString();
        // The message quotes the name as it was passed in, before any cleaning or cutting.
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Unable to set reserved word \"") + name
                                                       + QStringLiteral("\"")});
    }
}

TEST_F(TorvanReadWriteTest, FlashMarksAndCounter)
{
    struct {
        uint8_t Stored;
        int Counter;
    } counters[] = {{0xFF, 0}, {0, 1}, {3, 4}, {8, 9}, {200, 9}};
    // An erased 0xFF means no flash yet and reads as 0. Other bytes read as one more than stored,
    // up to a limit of 9: 3 gives 4, 8 gives 9, and 200 gives 9 as well.
    for (const auto& c : counters) {
        TBlockParams params;
        params.FlashCounter = c.Stored;
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(Block(params), false), _SetupReadSuccess);
        EXPECT_EQ(t.GetFlashCounter(), c.Counter) << int(c.Stored);
    }
    TBlockParams failed;
    // The marks live in the name field and are exactly 16 characters long, so they fill it with no
    // padding.
    failed.Name = "**FLASH*FAILED**";
    TTorvan t;
    ASSERT_EQ(t.ReadSetupFromBinString(Block(failed), false), _SetupReadSuccess);
    EXPECT_TRUE(t.IsFlashFailed());
    EXPECT_FALSE(t.IsSettingsRestored());
    TBlockParams restored;
    restored.Name = "*****INVALID****";
    // Read into the same object, so the mark from the read before has to disappear.
    ASSERT_EQ(t.ReadSetupFromBinString(Block(restored), false), _SetupReadSuccess);
    EXPECT_TRUE(t.IsSettingsRestored());
    EXPECT_FALSE(t.IsFlashFailed());
}

TEST_F(TorvanReadWriteTest, RevisionTests)
{
    // Beta and banned are separate questions. 32.20 and 32.50 are banned without being beta, 32.81
    // is beta without being banned, and 32.29 is both. The main revision counts too: 31.5 is
    // neither, although 32.5 is both.
    struct {
        uint8_t Main, Sub;
        bool Beta, Banned;
    } cases[] = {
        {32, 80, false, false}, {32, 81, true, false}, {32, 2, true, true},  {32, 5, true, true},
        {32, 20, false, true},  {32, 29, true, true},  {32, 30, false, false}, {32, 50, false, true},
        {31, 5, false, false},  {33, 2, true, false},
    };
    for (const auto& c : cases) {
        TTorvan t;
        t.Set_Eep_FW_Main_Revision(c.Main);
        t.Set_Eep_FW_Sub_Revision(c.Sub);
        EXPECT_EQ(t.IsTorvan32Beta(), c.Beta) << int(c.Main) << "." << int(c.Sub);
        EXPECT_EQ(t.IsBannedFromFlashRevision(), c.Banned) << int(c.Main) << "." << int(c.Sub);
    }
    TTorvan t;
    // The firmware revision stays at its default here, so layout 49 alone is enough to make the
    // settings unsupported.
    t.Set_Eep_Layout_Revision(49);
    EXPECT_TRUE(t.IsUnsupportedRevision());
}

TEST_F(TorvanReadWriteTest, LayoutsAndInfoStrings)
{
    TBlockParams params;
    // This layout name is changed while reading: the getter gives HAKRC_E45A, and
    // IsNeedLayoutNameFix tells that the name in the block was another one.
    params.Layout = "HAKRC_45A";
    params.Name = "";
    TTorvan t;
    ASSERT_EQ(t.ReadSetupFromBinString(Block(params), false), _SetupReadSuccess);
    EXPECT_EQ(t.Get_Eep_ESC_Layout(), QStringLiteral("HAKRC_E45A"));
    EXPECT_TRUE(t.IsNeedLayoutNameFix());
    EXPECT_EQ(t.GetDetectedESCLayout(), QStringLiteral("Found ESC Type: \"HAKRC_E45A\"."));
    // Without a name this text puts "Noname" in front, while GetShortInfoString2 leaves the part
    // out.
    EXPECT_EQ(t.GetShortInfoString(), QStringLiteral("Noname - HAKRC_E45A - Rev. 32.8 - Multi"));
    EXPECT_EQ(t.GetShortInfoString2(), QStringLiteral("HAKRC_E45A - Rev. 32.8 - Multi"));
    t.Set_Eep_Name(QStringLiteral("Front"));
    EXPECT_EQ(t.GetShortInfoString2(), QStringLiteral("Front - HAKRC_E45A - Rev. 32.8 - Multi"));
    EXPECT_EQ(t.GetESCLayoutRevInfoString(), QStringLiteral("HAKRC_E45A - Rev. 32.8 - Multi"));

    // The start and end of the text are pinned, and so is the order of the first lines, because
    // the text is built line by line for display.
    const QString info = t.GetInfoString();
    EXPECT_TRUE(info.startsWith(QStringLiteral("Name: Front\nTorvan Rev.: 32.8\nESC Layout: HAKRC_E45A\n"
                                               "ESC Mode: Multi\nESC MCU: STM32F051x6\nMotor Direction: Normal\n")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\nLow Voltage Protection: 3.00 V\n")));
    EXPECT_FALSE(info.contains(QStringLiteral("PWM Frequency:")));  // id 6 ends at layout 45
    EXPECT_TRUE(info.endsWith(QStringLiteral("PWM Frequency High: 48 kHz\n")));

    TTorvan a;
    // An empty layout is refused, as the return value shows.
    EXPECT_FALSE(a.SetLayout(QString()));
    ASSERT_TRUE(a.SetLayout(QStringLiteral("A")));
    // The stored field frames the layout with # signs and fills up with blanks to 32 bytes, while
    // the getter gives the bare name.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(a.Get_Eep_ESC_Layout_Org_Bytes().data()), 32),
              QByteArray("#A#").leftJustified(32, ' '));
    a.Set_Eep_FW_Sub_Revision(70);
    EXPECT_EQ(a.GetShortInfoString(), QStringLiteral("Noname - A - Rev. 32.7 - Multi"));
    EXPECT_EQ(a.GetFirmwareRev_Str(), QStringLiteral("32_7"));
    // A # already at the front is taken as part of the frame and does not end up in the name.
    ASSERT_TRUE(a.SetLayout(QStringLiteral("#B")));
    EXPECT_EQ(a.Get_Eep_ESC_Layout(), QStringLiteral("B"));
}

TEST_F(TorvanReadWriteTest, Invalidate)
{
    TTorvan t;
    ASSERT_EQ(t.ReadSetupFromBinString(Block(TBlockParams()), false), _SetupReadSuccess);
    // Only the status changes, and only when the settings were readable. An erased section stays
    // erased, so the more exact reason for a failure is not lost.
    t.Invalidate();
    EXPECT_EQ(t.GetReadSettingResult(), _SetupReadFailed);
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Fixture"));  // values stay
    t.ReadSetupFromBinString(QByteArray(144, char(0xFF)), false);
    t.Invalidate();
    EXPECT_EQ(t.GetReadSettingResult(), _SetupErased);
}

TEST_F(TorvanReadWriteTest, MusicNoteFixOnAffectedMcus)
{
    // The notes are replaced on writing only when both MCU and revision match: 0x0F06 is affected
    // with 32.80 but not with 32.81, and 0x3306 with 32.80 is not affected either.
    struct {
        uint16_t Mcu;
        uint8_t Sub, Layout;
        bool Fixed;
    } cases[] = {
        {0x0F06, 80, 46, true}, {0x0D06, 71, 47, true}, {0x0F06, 40, 41, true},
        {0x0F06, 81, 48, false}, {0x3306, 80, 46, false},
    };
    for (const auto& c : cases) {
        TBlockParams params = Params(32, c.Sub, c.Layout);
        params.McuId = c.Mcu;
        QByteArray block = Block(params);
        // The low digit of a note byte is the pitch and the high digit its length. Replacing C or
        // C# by D sets the low digit to 2 and keeps the length, so 0x10 becomes 0x12 and 0x51
        // becomes 0x52.
        block[144] = char(0x10);  // C5 1/8
        block[145] = char(0x51);  // C#5 1/4
        TTorvan t;
        ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
        // Cleared after the read, so the messages checked below come from writing this block
        // alone.
        TestUi().Clear();
        QByteArray written;
        t.WriteSetupToString(written);
        EXPECT_EQ(uint8_t(written[144]), c.Fixed ? 0x12 : 0x10) << std::hex << c.Mcu;
        EXPECT_EQ(uint8_t(written[145]), c.Fixed ? 0x52 : 0x51) << std::hex << c.Mcu;
        // The third byte is still the default 0x3D. Its low digit marks a pause and not a pitch,
        // so it stays the same on every MCU.
        EXPECT_EQ(uint8_t(written[146]), 0x3D) << "pauses stay";
        if (c.Fixed)
            EXPECT_EQ(TestUi().MessageTexts(),
                      QStringList{QStringLiteral("Applied bugfix for start up music (firmware <= 32.8).\n"
                                                 "Replaced notes \"C\", \"C#\", \"Db\" with note \"D\".")});
        else
            EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    }
}

} // namespace
