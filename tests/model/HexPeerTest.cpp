// Intel HEX against binutils' objcopy as an independent reader and writer.

#include "hexfile.h"

#include "PeerProcess.h"
#include "ScriptedUi.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray FirmwareLikeImage(int size)
{
    QByteArray b(size, char(0xFF));
    quint32 x = 987654321;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        if ((i / 301) % 4 != 3) // erased stretches between code blocks
            b[i] = char(x >> 24);
    }
    b[0] = 0x20;
    b[size - 1] = 0x5A;
    return b;
}

void ExpectObjcopy(const QStringList& args)
{
    const TPeerResult r = RunPeer(QStringLiteral("objcopy"), args);
    ASSERT_TRUE(r.Found) << "objcopy is missing: run scripts/install-deps.sh";
    ASSERT_TRUE(r.Ok()) << r.Err.constData();
}

// objcopy places every byte of our file at the address we meant.
TEST(HexPeerTest, ObjcopyReadsOurFilesAsTheSameBytes)
{
    const struct {
        int size;
        quint32 start;
        bool skipFill;
    } cases[] = {
        {0x8000, 0x08000000, false},
        {0x20000, 0x08000000, true},
        {0x14000, 0, true},
        {0x12345, 0x7FF0, false},
        {0x2000, 0x31000, true},
        // Across 1 MiB: segment records, then linear ones; objcopy adds the
        // two bases, so the segment base is cleared before the first linear one.
        {0x10, 0xFFFF8, false},
        {0x20000, 0xF8000, true},
    };
    QTemporaryDir dir;
    const QString hex = dir.filePath(QStringLiteral("ours.hex"));
    const QString bin = dir.filePath(QStringLiteral("peer.bin"));
    for (const auto& c : cases) {
        const QByteArray image = FirmwareLikeImage(c.size);
        ASSERT_TRUE(SaveHexFile(image, c.start, hex, c.skipFill));
        ExpectObjcopy({QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"), QStringLiteral("binary"),
                       QStringLiteral("--gap-fill"), QStringLiteral("0xff"), hex, bin});
        EXPECT_EQ(ReadAll(bin), image) << "start " << std::hex << c.start << " size " << c.size;
        // The binary starts at the lowest address; objdump tells which one that is.
        const TPeerResult sections = RunPeer(QStringLiteral("objdump"), {QStringLiteral("-h"), hex});
        ASSERT_TRUE(sections.Ok()) << sections.Err.constData();
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\\.sec1\\s+[0-9a-f]+\\s+([0-9a-f]+)")).match(QString::fromLatin1(sections.Out));
        ASSERT_TRUE(m.hasMatch()) << sections.Out.constData();
        EXPECT_EQ(m.captured(1).toUInt(nullptr, 16), c.start);
    }
}

TEST(HexPeerTest, FilesObjcopyWritesParseIntoTheSameImage)
{
    const struct {
        int size;
        const char* changeAddresses; // nullptr: from address 0
    } cases[] = {
        {0x8000, "0x08000000"},  // ARM flash, with objcopy's start-address record
        {0x1F400, "0x08000000"}, // ARM, past 64 KiB
        {0x11170, nullptr},      // past 64 KiB with segment records
    };
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("image.bin"));
    const QString hex = dir.filePath(QStringLiteral("peer.hex"));
    for (const auto& c : cases) {
        const QByteArray image = FirmwareLikeImage(c.size);
        ASSERT_TRUE(WriteAll(bin, image));
        QStringList args{QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), QStringLiteral("ihex")};
        if (c.changeAddresses)
            args << QStringLiteral("--change-addresses") << QLatin1String(c.changeAddresses);
        ExpectObjcopy(args << bin << hex);
        EXPECT_EQ(LoadHexImage(hex), image) << "size " << std::hex << c.size;
        EXPECT_TRUE(TestUi().Calls().isEmpty());
    }
}

} // namespace
