#include "hexfile.h"

#include "Abort.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Aborted = QStringLiteral("\n\nOperation aborted");

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pattern with runs of 0xFF of many lengths, so that skipping fill matters.
QByteArray TestImage(int size)
{
    QByteArray b(size, char(0xFF));
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        if ((i / 37) % 3 != 2) // every third stretch of 37 bytes stays erased
            b[i] = char((x >> 16) % 5 == 0 ? 0xFF : (x >> 8) & 0xFF);
    }
    b[0] = 0x11;
    b[size - 1] = 0x22;
    return b;
}

QByteArray AbortedMessageOf(const QByteArray& text)
{
    THexFileRecords records;
    EXPECT_THROW(ParseHexText(text, records), EAbort);
    EXPECT_TRUE(records.isEmpty());
    const QStringList msgs = TestUi().MessageTexts();
    return msgs.size() == 1 ? msgs.first().toUtf8() : QByteArray("<not exactly one message>");
}

TEST(HexFileTest, ParsesADataRecordInEitherLetterCase)
{
    for (const QByteArray& text : {QByteArray(":0400000001020304F2\n:00000001FF\n"),
                                   QByteArray("\xEF\xBB\xBF:0400000001020304f2\r\n:00000001ff")}) {
        THexFileRecords records;
        ParseHexText(text, records);
        ASSERT_EQ(records.size(), 2);
        const THexFileRecord& r = records[0];
        EXPECT_EQ(r.RECLEN, 4);
        EXPECT_EQ(r.LOADOFFSET, 0);
        EXPECT_EQ(r.RECTYP, rtDATA);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.data.data()), 4), QByteArray("\x01\x02\x03\x04"));
        EXPECT_EQ(r.CHKSUM, 0xF2);
        EXPECT_EQ(records[1].RECTYP, rtEOF);
        EXPECT_TRUE(TestUi().Calls().isEmpty());
    }
}

TEST(HexFileTest, MalformedTextIsRefusedWithItsReason)
{
    const QString title = QStringLiteral("Hex File Read Error.\n\n");
    const struct {
        QByteArray text;
        QString reason;
    } cases[] = {
        {":0400000001020304F3\n:00000001FF\n", QStringLiteral("Checksum error.")},
        {" :0400000001020304F2\n:00000001FF\n", QStringLiteral("Missing RECORD_MARK at file start error.")},
        {":0400000001020304F2\n:00000001F", QStringLiteral("Unexpected end of file error.")},
        {":0400000001020304F2", QStringLiteral("Unexpected end of file error.")},
        // A digit that is not hexadecimal no longer reads as 0xFF.
        {ReadAll(FixturePath(QStringLiteral("hex/bad_digit.hex"))), QStringLiteral("Invalid hex digit in line 2.")},
    };
    for (const auto& c : cases) {
        TestUi().Clear();
        EXPECT_EQ(AbortedMessageOf(c.text), (title + c.reason + Aborted).toUtf8()) << c.text.constData();
    }
}

TEST(HexFileTest, MissingEndRecordAsksAbortOrIgnore)
{
    const QByteArray text = ":0400000001020304F2\n:0400100005060708\n"; // the last record is cut short
    THexFileRecords records;
    TestUi().QueueAnswer(mrIgnore);
    ParseHexText(text, records);
    ASSERT_EQ(TestUi().Calls().size(), 1);
    const TUiCall& ask = TestUi().Calls().first();
    EXPECT_EQ(ask.Text, QStringLiteral("Hex File Read Error.\n\nMissing End Record."));
    EXPECT_EQ(ask.Type, mtWarning);
    EXPECT_EQ(ask.Buttons, (TMsgDlgButtons{mbAbort, mbIgnore}));
    // Ignore keeps the complete records and ends them properly.
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].RECLEN, 4);
    EXPECT_EQ(records[1].RECTYP, rtEOF);
    EXPECT_EQ(records[1].CHKSUM, 0xFF);
    EXPECT_EQ(HexRecordsToImage(records), QByteArray("\x01\x02\x03\x04"));

    TestUi().Clear();
    TestUi().QueueAnswer(mrAbort);
    EXPECT_THROW(ParseHexText(text, records), EAbort);
    EXPECT_TRUE(records.isEmpty());

    // Too short to hold any record: the same question.
    TestUi().Clear();
    ParseHexText("\n", records);
    EXPECT_EQ(TestUi().Calls().size(), 1);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(HexRecordsToImage(records).isEmpty());
}

TEST(HexFileTest, ImageFillsGapsAndIndexesArmFlashFromItsBase)
{
    const QByteArray data = ":0400000001020304F2\n:0400100005060708D2\n";
    const QByteArray expected = QByteArray("\x01\x02\x03\x04") + QByteArray(12, char(0xFF)) + "\x05\x06\x07\x08";
    THexFileRecords records;
    ParseHexText(":020000040800F2\n" + data + ":00000001FF\n", records);
    EXPECT_EQ(HexRecordsToImage(records), expected);
    // Below ARM flash the image starts at address 0.
    ParseHexText(":020000021000EC\n" + data + ":00000001FF\n", records);
    EXPECT_EQ(HexRecordsToImage(records), QByteArray(0x10000, char(0xFF)) + expected);
}

TEST(HexFileTest, DescendingAddressesAndOversizedImagesAreRefused)
{
    const QString esa = QStringLiteral("Unsupported descending Extended Segment Address Record (RECTYP = $02)");
    const QString ela = QStringLiteral("Unsupported descending Extended Linear Address Record (RECTYP = $04)");
    const struct {
        const char* file;
        QString message;
    } cases[] = {
        // Segment records that go back down were ignored when sizing but obeyed
        // when copying, which misplaced or dropped data.
        {"hex/descending_esa.hex", esa},
        {"hex/arm_then_segment.hex", esa},
        {"hex/descending_ela.hex", ela},
        // The image size followed the highest address: 2 GiB here, and a
        // 32-bit end that wrapped to 16 bytes in the next one.
        {"hex/too_large.hex", QStringLiteral("Unsupported image size: the hex data ends at address $7FFF0004, "
                                             "more than 1024 KiB past the image start $00000000.")},
        {"hex/wrapping_end.hex", QStringLiteral("Unsupported image size: the hex data ends at address $100000010, "
                                                "more than 1024 KiB past the image start $00000000.")},
    };
    for (const auto& c : cases) {
        TestUi().Clear();
        EXPECT_THROW(LoadHexImage(FixturePath(QLatin1String(c.file))), EAbort) << c.file;
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{c.message + Aborted}) << c.file;
    }

    // The largest supported image still loads.
    THexFileRecords records;
    ParseHexText(":020000040800F2\n:01000000AA55\n:02000004080FE3\n:01FFFF00BB46\n:00000001FF\n", records);
    const QByteArray image = HexRecordsToImage(records);
    ASSERT_EQ(image.size(), int(HexMaxImageSize));
    EXPECT_EQ(quint8(image.front()), 0xAA);
    EXPECT_EQ(quint8(image.back()), 0xBB);
}

TEST(HexFileTest, ArmImageStartsWithItsLinearAddress)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("arm.hex"));
    const QByteArray image = TestImage(32 * 1024);
    ASSERT_TRUE(SaveHexFile(image, 0x08000000, path, false));
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray(":020000040800F2"));
    EXPECT_TRUE(lines[1].startsWith(":10000000")) << lines[1].constData();
    EXPECT_EQ(lines.size(), 1 + 2048 + 1 + 1); // address, data, end, and the empty rest after the last line feed
    EXPECT_EQ(LoadHexImage(path), image);
}

TEST(HexFileTest, SegmentRecordBeforeTheSecond64KiB)
{
    const QByteArray image = TestImage(0x10001);
    const THexFileRecords records = ImageToHexRecords(image, 0, false);
    ASSERT_EQ(records.size(), 0x1000 + 3);
    const THexFileRecord& esa = records[0x1000];
    EXPECT_EQ(esa.RECTYP, rtESA);
    EXPECT_EQ(esa.RECLEN, 2);
    EXPECT_EQ(esa.data[0], 0x10);
    EXPECT_EQ(esa.data[1], 0x00);
    EXPECT_EQ(esa.CHKSUM, 0xEC);
    EXPECT_EQ(records[0x1001].RECLEN, 1);
    EXPECT_EQ(records[0x1001].LOADOFFSET, 0);
}

// Images at any start address read back as the same bytes at the same place:
// an extended address record follows every change of the upper address bits.
TEST(HexFileTest, WrittenImagesReadBackAtTheirAddress)
{
    const struct {
        int size;
        quint32 start;
        bool skipFill;
    } cases[] = {
        {0x10001, 0, false},
        {0x18000, 0x8000, true},        // not 64 KiB-aligned, crosses a boundary
        {0x1000, 0x23450, false},       // starts above the first 64 KiB
        {0x20000, 0x08000000, true},    // ARM, two segments
        {0x3000, 0x0800F800, false},    // ARM, not aligned, crosses a boundary
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("img.hex"));
        const QByteArray image = TestImage(c.size);
        ASSERT_TRUE(SaveHexFile(image, c.start, path, c.skipFill));
        const quint32 base = c.start >= HexArmImageBase ? HexArmImageBase : 0;
        EXPECT_EQ(LoadHexImage(path), QByteArray(int(c.start - base), char(0xFF)) + image)
            << "start " << std::hex << c.start;
    }
}

TEST(HexFileTest, SkipFillLeavesOutErasedRuns)
{
    // Ten bytes, a run of six 0xFF that cannot end inside the record, then a
    // record with a short run inside that is kept.
    QByteArray image(10, char(0x01));
    image += QByteArray(6, char(0xFF));
    image += QByteArray("\x30\x31\xFF\xFF\xFF\x35\x36\x37\x38\x39\x3A\x3B\x3C\x3D\x3E\x3F", 16);
    const THexFileRecords records = ImageToHexRecords(image, 0, true);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].LOADOFFSET, 0);
    EXPECT_EQ(records[0].RECLEN, 10);
    EXPECT_EQ(records[1].LOADOFFSET, 16);
    EXPECT_EQ(records[1].RECLEN, 16);
    EXPECT_EQ(records[2].RECTYP, rtEOF);

    // Nothing but fill: no file at all, also for ARM flash.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.hex"));
    for (quint32 start : {0u, 0x08000000u}) {
        EXPECT_EQ(ImageToHexRecords(QByteArray(0x20, char(0xFF)), start, true).size(), 1);
        EXPECT_FALSE(SaveHexFile(QByteArray(0x20, char(0xFF)), start, path, true));
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(HexFileTest, FileErrorsAbortWithTheReason)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.hex"));
    EXPECT_THROW(LoadHexImage(missing), EAbort);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing) + Aborted});

    TestUi().Clear();
    const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/out.hex"));
    EXPECT_THROW(SaveHexFile(TestImage(64), 0, unwritable, false), EAbort);
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(unwritable)));
}

} // namespace
