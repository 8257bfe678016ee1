// The firmware catalogue: the hex library file, external hex files and
// server files (against the loopback HTTPS server).

#include "Abort.h"
#include "HexLibraryFixture.h"
#include "HexRes.h"
#include "LogText.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "TorvanSConst.h"
#include "WebTestEnv.h"
#include "hexfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const QString sCorrupt = QStringLiteral("Hex library seems to be corrupt, please download again!");
// A HEX text whose image is 01 02 03 04.
const QByteArray sSmallHex = QByteArrayLiteral(":0400000001020304F2\n:00000001FF\n");

struct TLibEntry {
    quint8 Mode;
    qint32 Rev;
    QByteArray Layout;
    QByteArray Hex = sSmallHex;
};

// A library file as the format says: header, entry table, text area, MD5, digest length.
QByteArray BuildLibrary(const QList<TLibEntry>& entries, qint32 version = 32813)
{
    QList<THexLibraryEntry> library;
    for (const TLibEntry& e : entries)
        library.append({e.Mode, e.Rev, e.Layout, e.Hex});
    return HexLibraryBytes(library, version);
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

void WriteLibrary(const QByteArray& content)
{
    WriteFile(AppDir + QStringLiteral("Torvan32Hex.dll"), content);
}

// A 192-byte settings block of an ESC with layout name layout.
QByteArray SettingsBlock(const QByteArray& layout, quint8 main, quint8 sub, quint8 layoutRev,
                         const QByteArray& mcu = QByteArrayLiteral("STM32F051x6"))
{
    QByteArray b(192, '\xFF');
    b[0] = char(main);
    b[1] = char(sub);
    b[2] = char(layoutRev);
    b.replace(64, 32, (QByteArray("#") + layout + "#").leftJustified(32, ' '));
    b.replace(96, 32, (QByteArray("#Torvan_32*") + mcu + "#").leftJustified(32, '\xFF'));
    b.replace(128, 16, QByteArray(16, ' '));
    return b;
}

// An external firmware file: the settings block at 0x7C00 of an ARM image.
void WriteExternalHex(const QString& path, const QByteArray& block)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray image = QByteArray(0x7C00, '\xFF') + block;
    // Without skipping 0xFF, so the image reaches to the end of the block.
    ASSERT_TRUE(SaveHexFile(image, 0x08000000, path, false)) << path.toStdString();
}

class HexResTest : public ::testing::Test {
protected:
    TTestFolders FFolders;
};

TEST_F(HexResTest, ALibraryWithOneEntryListsItWithItsDescription)
{
    WriteLibrary(BuildLibrary({{_MULTI, 3280, "AB"}}));
    ESCDefaultsList.clear();
    TFirmwareHexFiles cat;
    EXPECT_TRUE(cat.InitFirmware());
    EXPECT_EQ(ESCDefaultsList.size(), 123);  // the per-target defaults come with the catalogue
    ASSERT_EQ(cat.Count(), 1);
    EXPECT_EQ(cat.GetDescription(0), QStringLiteral("[Rev: 32.8] AB"));
    EXPECT_EQ(cat.GetFirmwareRev(0), 3280);
    EXPECT_EQ(cat.GetESCMode(0), int(_MULTI));
    EXPECT_EQ(cat.GetESCLayout(0), QByteArray("AB"));
    EXPECT_EQ(cat.GetLenHex(0), sSmallHex.size());
    EXPECT_EQ(cat.FindHexListIndexByDescripton(QStringLiteral("[Rev: 32.8] AB")), 0);
    EXPECT_EQ(cat.FindHexListIndexByFWRev(3280, "AB", _MULTI), 0);
    EXPECT_EQ(cat.FindHexListIndexByFWRev(3280, "AB", _MAIN), -1);
    EXPECT_EQ(cat.LoadTorvanHexResAsBinString(0), QByteArray("\x01\x02\x03\x04"));
    EXPECT_TRUE(cat.LoadTorvanHexResAsBinString(1).isEmpty());
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// Every way a library that is there can be unusable: the message (or none),
// no library entries, and the external files are not scanned either.
TEST_F(HexResTest, AnUnusableLibraryGivesItsMessageAndNoEntries)
{
    const QByteArray good = BuildLibrary({{_MULTI, 3280, "AB"}, {_MULTI, 3270, "CD"}});
    const auto flipped = [&](qint64 pos) {
        QByteArray b = good;
        b[pos] = char(b[pos] ^ 0x01);
        return b;
    };
    QByteArray truncatedTable = BuildLibrary({{_MULTI, 3280, "AB"}});
    truncatedTable = truncatedTable.left(15);
    AppendLE32(truncatedTable, 3);  // three entries announced, none there
    truncatedTable.append(QCryptographicHash::hash(truncatedTable, QCryptographicHash::Md5));
    AppendLE32(truncatedTable, 16);
    QByteArray textPastEnd = BuildLibrary({{_MULTI, 3280, "AB"}});
    textPastEnd = textPastEnd.left(textPastEnd.size() - 20 - sSmallHex.size());  // table only
    textPastEnd.append(QCryptographicHash::hash(textPastEnd, QCryptographicHash::Md5));
    AppendLE32(textPastEnd, 16);
    QByteArray digestLength = good;
    digestLength[digestLength.size() - 4] = 20;

    const struct {
        const char* what;
        QByteArray file;
        QString message;  // empty: no message box
    } cases[] = {
        {"version 32814", BuildLibrary({{_MULTI, 3280, "AB"}}, 32814),
         QStringLiteral("Hex library version 32814 does not match the required version!")},
        {"version 32811", BuildLibrary({{_MULTI, 3280, "AB"}}, 32811),
         QStringLiteral("Hex library version 32811 does not match the required version!")},
        {"a flipped byte in the text area", flipped(good.size() - 25), sCorrupt},
        {"a flipped byte in the entry table", flipped(20), sCorrupt},
        {"a flipped digest byte", flipped(good.size() - 5), sCorrupt},
        {"a wrong digest length", digestLength, sCorrupt},
        {"a wrong magic", flipped(0), sCorrupt},
        {"a table running past the data", truncatedTable, sCorrupt},
        {"a text running past the data", textPastEnd, sCorrupt},
        {"15 bytes", good.left(15), QString()},
    };
    WriteExternalHex(Torvan32HexFilesDir + QStringLiteral("EF.hex"), SettingsBlock("EF", 32, 70, 44));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestUi().Clear();
        WriteLibrary(c.file);
        TFirmwareHexFiles cat;
        bool loaded = true;
        EXPECT_NO_THROW(loaded = cat.InitFirmware());
        EXPECT_FALSE(loaded);
        EXPECT_EQ(cat.Count(), 0);
        EXPECT_EQ(TestUi().MessageTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // The boundary version loads.
    WriteLibrary(BuildLibrary({{_MULTI, 3280, "AB"}}, 32812));
    TFirmwareHexFiles cat;
    EXPECT_TRUE(cat.InitFirmware());
    EXPECT_EQ(cat.Count(), 2);
}

TEST_F(HexResTest, ExternalFilesJoinReplaceAndAreSkippedByTheRules)
{
    WriteLibrary(BuildLibrary({{_MULTI, 3270, "AB"}, {_MULTI, 3280, "XY"}}));
    const QString dir = Torvan32HexFilesDir;
    // Same revision, layout and mode as a library entry: replaces it in place.
    WriteExternalHex(dir + QStringLiteral("AB.hex"), SettingsBlock("AB", 32, 70, 44));
    // Two files for one key: the later in path order wins.
    WriteExternalHex(dir + QStringLiteral("a/CD.hex"), SettingsBlock("CD", 32, 80, 46));
    WriteExternalHex(dir + QStringLiteral("b/sub/CD.HEX"), SettingsBlock("CD", 32, 80, 46));
    // Never read: bootloader images, in any letter case.
    WriteExternalHex(dir + QStringLiteral("GH_Boot.hex"), SettingsBlock("GH", 32, 70, 44));
    WriteExternalHex(dir + QStringLiteral("x_boot.d/GH.hex"), SettingsBlock("GH", 32, 80, 46));
    // Prototype firmware: ignored.
    WriteExternalHex(dir + QStringLiteral("proto.hex"), SettingsBlock("PR", 31, 0, 40));
    // Not readable as settings: skipped.
    WriteExternalHex(dir + QStringLiteral("nomcu.hex"), SettingsBlock("NM", 32, 70, 44, "NoSuchMCU"));
    WriteFile(dir + QStringLiteral("empty.hex"), QByteArray());
    // A broken HEX file shows its error and the scan goes on.
    WriteFile(dir + QStringLiteral("broken.hex"), QByteArrayLiteral(":0400000001020304F3\n:00000001FF\n"));
    // Not a hex file at all.
    WriteExternalHex(dir + QStringLiteral("notes.txt"), SettingsBlock("TX", 32, 70, 44));

    TFirmwareHexFiles cat;
    ASSERT_TRUE(cat.InitFirmware());
    QStringList descriptions;
    for (int i = 0; i < cat.Count(); ++i)
        descriptions << cat.GetDescription(i);
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("[Rev: 32.7] AB ~"), QStringLiteral("[Rev: 32.8] CD ~"),
                                         QStringLiteral("[Rev: 32.8] XY")}));
    EXPECT_EQ(cat.GetLocalFileName(0), dir + QStringLiteral("AB.hex"));
    EXPECT_EQ(cat.GetLenHex(0), 0);
    EXPECT_EQ(cat.GetLocalFileName(1), dir + QStringLiteral("b/sub/CD.HEX"));
    EXPECT_EQ(cat.GetLocalFileName(2), QString());
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().contains(QStringLiteral("Checksum error.")));

    // The image of an external entry is its file's image.
    const QByteArray image = cat.LoadTorvanHexResAsBinString(0);
    ASSERT_EQ(image.size(), 0x7C00 + 192);
    EXPECT_EQ(image.mid(0x7C00), SettingsBlock("AB", 32, 70, 44));
}

// Every log row as "depth:text", in order.
void CollectLog(const TColTreeViewItem& item, QStringList& rows)
{
    rows << QStringLiteral("%1:%2").arg(item.Level()).arg(item.Text());
    for (int i = 0; i < item.Count(); ++i)
        CollectLog(*item.Items(i), rows);
}

QStringList LogRows()
{
    QStringList rows;
    for (const auto& e : LogTopEntries())
        CollectLog(*e, rows);
    return rows;
}

TEST_F(HexResTest, LoadingIsLoggedWithItsOutcome)
{
    EnableLog();
    const QString lib = AppDir + QStringLiteral("Torvan32Hex.dll");
    // A fresh install has no library: that is no failure, and nothing in the
    // log is red. One that is there and cannot be read or is corrupt is.
    enum TLibrary { Missing, Folder, Corrupt };
    const struct {
        const char* what;
        TLibrary kind;
        QStringList first;
        bool red;
    } cases[] = {
        {"no library file", Missing,
         {QStringLiteral("1:") + lib + QStringLiteral("  not present"),
          QStringLiteral("2:No hex library: the firmware list holds the hex files of the firmware folder.")},
         false},
        {"a folder in its place", Folder,
         {QStringLiteral("1:") + lib + QStringLiteral("  FAILED to load"),
          QStringLiteral("2:Load Hex Library File Error: Unable to load \"%1\".").arg(lib)},
         true},
        {"a corrupt library", Corrupt,
         {QStringLiteral("1:") + lib + QStringLiteral("  FAILED to load"), QStringLiteral("2:") + sCorrupt},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(lib);
        QDir(lib).removeRecursively();
        if (c.kind == Folder)
            ASSERT_TRUE(QDir().mkpath(lib));
        if (c.kind == Corrupt) {
            QByteArray file = BuildLibrary({{_MULTI, 3280, "AB"}});
            file[20] = char(file[20] ^ 0x01);
            WriteLibrary(file);
        }
        LogClear();
        TestUi().Clear();
        TFirmwareHexFiles cat;
        EXPECT_FALSE(cat.InitFirmware());
        const QStringList rows = LogRows();
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows.mid(0, 2), c.first) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(LogHasRunWhere([](const TColStrRec& run) { return run.Col == LogColor::Red; }), c.red) << rows.join(QLatin1Char('|')).toStdString();
        // Without a library the external files are still scanned (none here).
        EXPECT_EQ(rows.contains(QStringLiteral("2:Found new:  0")), c.kind == Missing)
            << rows.join(QLatin1Char('|')).toStdString();
    }
    QDir(lib).removeRecursively();
    TestUi().Clear();

    LogClear();
    WriteLibrary(BuildLibrary({{_MULTI, 3280, "AB"}}));
    WriteExternalHex(Torvan32HexFilesDir + QStringLiteral("CD.hex"), SettingsBlock("CD", 32, 70, 44));
    WriteFile(Torvan32HexFilesDir + QStringLiteral("broken.hex"), QByteArrayLiteral(":0400000001020304F3\n:00000001FF\n"));
    TFirmwareHexFiles cat;
    cat.InitFirmware();
    const QStringList rows = LogRows();
    DisableLog();
    EXPECT_TRUE(rows.contains(QStringLiteral("2:Reading Info for: 1 files"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("1:") + lib + QStringLiteral("  LOADED")));
    EXPECT_TRUE(rows.contains(QStringLiteral("2:Version: 32813")));
    EXPECT_TRUE(rows.contains(QStringLiteral("2:Found new:  1"))) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("2:Skipped:  1")));
}

// Nothing ships the library: without it the user's own files are the
// catalogue, sorted as ever, and nothing is shown besides the log line.
TEST_F(HexResTest, WithoutALibraryFileTheUsersHexFilesAreListedAndSorted)
{
    const QString dir = Torvan32HexFilesDir;
    WriteExternalHex(dir + QStringLiteral("CD.hex"), SettingsBlock("CD", 32, 70, 44));
    WriteExternalHex(dir + QStringLiteral("new/AB.hex"), SettingsBlock("AB", 32, 80, 46));
    WriteExternalHex(dir + QStringLiteral("old/AB.hex"), SettingsBlock("AB", 32, 70, 44));
    WriteExternalHex(dir + QStringLiteral("AB_boot.hex"), SettingsBlock("AB", 32, 90, 46));
    EnableLog();
    LogClear();
    TFirmwareHexFiles cat;
    EXPECT_FALSE(cat.InitFirmware());  // the library did not load
    const QStringList rows = LogRows();
    DisableLog();
    QStringList descriptions;
    for (int i = 0; i < cat.Count(); ++i)
        descriptions << cat.GetDescription(i);
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("[Rev: 32.8] AB ~"), QStringLiteral("[Rev: 32.7] AB ~"),
                                         QStringLiteral("[Rev: 32.7] CD ~")}));
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
    const QString lib = AppDir + QStringLiteral("Torvan32Hex.dll");
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows.mid(0, 2), (QStringList{QStringLiteral("1:") + lib + QStringLiteral("  not present"),
                                           QStringLiteral("2:No hex library: the firmware list holds the hex files "
                                                          "of the firmware folder.")}));
    EXPECT_TRUE(rows.contains(QStringLiteral("2:Found new:  3"))) << rows.join(QLatin1Char('|')).toStdString();
    // The entries give their images.
    const QByteArray image = cat.LoadTorvanHexResAsBinString(0);
    ASSERT_EQ(image.size(), 0x7C00 + 192);
    EXPECT_EQ(image.mid(0x7C00), SettingsBlock("AB", 32, 80, 46));
    EXPECT_EQ(cat.GetLocalFileName(2), dir + QStringLiteral("CD.hex"));
}

TEST_F(HexResTest, EntriesSortByLayoutThenModeThenNewestFirst)
{
    WriteLibrary(BuildLibrary({{_MULTI, 3270, "ab"},
                               {_MULTI, 3290, "Zed"},
                               {_MULTI, 3280, "AB"},
                               {_MAIN, 3271, "AB"},
                               {_TAIL, 3270, "aB"}}));
    TFirmwareHexFiles cat;
    ASSERT_TRUE(cat.InitFirmware());
    QStringList order;
    for (int i = 0; i < cat.Count(); ++i)
        order << QStringLiteral("%1/%2/%3").arg(QString::fromUtf8(cat.GetESCLayout(i))).arg(cat.GetESCMode(i)).arg(cat.GetFirmwareRev(i));
    EXPECT_EQ(order, (QStringList{QStringLiteral("AB/0/3271"), QStringLiteral("aB/1/3270"), QStringLiteral("AB/2/3280"),
                                  QStringLiteral("ab/2/3270"), QStringLiteral("Zed/2/3290")}));
    EXPECT_TRUE(cat.GetIsBetaRev(0));
    EXPECT_FALSE(cat.GetIsBetaRev(1));
    EXPECT_EQ(cat.GetFirmwareRevStr(0), QStringLiteral("32.71"));
    // Beyond the end: empty values; below zero: the list's range error.
    EXPECT_EQ(cat.GetFirmwareRev(cat.Count()), 0);
    EXPECT_FALSE(cat.GetIsBetaRev(cat.Count()));
    EXPECT_TRUE(cat.GetDescription(cat.Count()).isEmpty());
    cat.SetHexBytes(cat.Count(), "x");
    EXPECT_THROW(cat.GetFirmwareRev(-1), std::out_of_range);
}

TEST_F(HexResTest, TheProcessWideCatalogueIsMadeOnFirstUseAndClearedWhenFreed)
{
    TFirmwareHexFiles* first = FirmwareHexFiles();
    EXPECT_EQ(FirmwareHexFiles(), first);
    EXPECT_EQ(first->Count(), 0);
    delete first;
    TFirmwareHexFiles* second = FirmwareHexFiles();
    ASSERT_NE(second, nullptr);
    delete second;
}

class HexResServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartServer(FServer));
        FEnv.UseServer(FServer);
        FServer.SetFilesDir(FFiles.path());
        WriteLibrary(BuildLibrary({{_MULTI, 3270, "AB"}}));
    }
    void AddServerFile(const QString& name, const QByteArray& content)
    {
        WriteFile(FFiles.filePath(QStringLiteral("fw/") + name), content);
    }

    TWebTestEnv FEnv;
    THttpsTestServer FServer;
    QTemporaryDir FFiles;
};

TEST_F(HexResServerTest, OnlyMissingRevisionsAreAskedForAndTheAnswerIsKeptTenSeconds)
{
    AddServerFile(QStringLiteral("AB_Multi_32_8.Hex"), sSmallHex);
    TFirmwareHexFiles cat;
    ASSERT_TRUE(cat.InitFirmware());

    // 32.7 of AB is in the library: only 32.8 is asked for.
    EXPECT_TRUE(cat.AddServerHexToList(QStringLiteral("AB"), _MULTI));
    EXPECT_EQ(FServer.Journal(), QStringList{QStringLiteral("HEAD /fw/AB_Multi_32_8.Hex")});
    ASSERT_EQ(cat.Count(), 2);
    EXPECT_EQ(cat.GetDescription(0), QStringLiteral("[Rev: 32.8] AB ~sv"));
    EXPECT_EQ(cat.GetServerFileName(0), QStringLiteral("AB_Multi_32_8.Hex"));

    // A layout the server has nothing for: asked once within ten seconds.
    FServer.ClearJournal();
    EXPECT_FALSE(cat.AddServerHexToList(QStringLiteral("CD"), _MULTI));
    EXPECT_EQ(FServer.Journal().size(), 2);
    EXPECT_FALSE(cat.AddServerHexToList(QStringLiteral("CD"), _MULTI));
    EXPECT_EQ(FServer.Journal().size(), 2);
    // Another mode of the same layout is a question of its own.
    EXPECT_FALSE(cat.AddServerHexToList(QStringLiteral("CD"), _MAIN));
    EXPECT_EQ(FServer.Journal().size(), 4);
    cat.ClearServerTimoutList();
    EXPECT_FALSE(cat.AddServerHexToList(QStringLiteral("CD"), _MULTI));
    EXPECT_EQ(FServer.Journal().size(), 6);

    // Too short a layout name, or no library: the server is not asked.
    FServer.ClearJournal();
    EXPECT_FALSE(cat.AddServerHexToList(QStringLiteral("E"), _MULTI));
    TFirmwareHexFiles unloaded;
    EXPECT_FALSE(unloaded.AddServerHexToList(QStringLiteral("EF"), _MULTI));
    EXPECT_TRUE(FServer.Journal().isEmpty());
}

TEST_F(HexResServerTest, AServerEntryIsDownloadedOnceAndFailuresAreShown)
{
    AddServerFile(QStringLiteral("CD_Multi_32_7.Hex"), sSmallHex);
    AddServerFile(QStringLiteral("CD_Multi_32_8.Hex"), sSmallHex);
    TFirmwareHexFiles cat;
    ASSERT_TRUE(cat.InitFirmware());
    ASSERT_TRUE(cat.AddServerHexToList(QStringLiteral("CD"), _MULTI));
    const int i8 = cat.FindHexListIndexByDescripton(QStringLiteral("[Rev: 32.8] CD ~sv"));
    const int i7 = cat.FindHexListIndexByDescripton(QStringLiteral("[Rev: 32.7] CD ~sv"));
    ASSERT_GE(i8, 0);
    ASSERT_GE(i7, 0);
    EXPECT_LT(i8, i7);

    FServer.ClearJournal();
    EXPECT_EQ(cat.LoadTorvanHexResAsBinString(i8), QByteArray("\x01\x02\x03\x04"));
    EXPECT_EQ(cat.GetHexBytes(i8), sSmallHex);
    EXPECT_EQ(cat.LoadTorvanHexResAsBinString(i8), QByteArray("\x01\x02\x03\x04"));
    EXPECT_EQ(FServer.Journal(), QStringList{QStringLiteral("GET /fw/CD_Multi_32_8.Hex")});

    QFile::remove(FFiles.filePath(QStringLiteral("fw/CD_Multi_32_7.Hex")));
    EXPECT_TRUE(cat.LoadTorvanHexResAsBinString(i7).isEmpty());
    EXPECT_TRUE(cat.GetHexBytes(i7).isEmpty());
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Unable to establish server connection! \n(HTTP status 404 Not Found)")});
}

// A server file is kept only once it has arrived whole and parsed; anything
// else is fetched again on the next request.
TEST_F(HexResServerTest, AServerFileIsKeptOnlyWhenItArrivedWholeAndParsed)
{
    AddServerFile(QStringLiteral("CD_Multi_32_8.Hex"), sSmallHex);
    TFirmwareHexFiles cat;
    ASSERT_TRUE(cat.InitFirmware());
    ASSERT_TRUE(cat.AddServerHexToList(QStringLiteral("CD"), _MULTI));
    const int i8 = cat.FindHexListIndexByDescripton(QStringLiteral("[Rev: 32.8] CD ~sv"));
    ASSERT_GE(i8, 0);
    const auto load = [&] {
        QByteArray image;
        CatchAbort([&] { image = cat.LoadTorvanHexResAsBinString(i8); });
        return image;
    };

    // The connection closes in the middle of the text.
    FServer.ClearJournal();
    FServer.SetCutAfter(10);
    EXPECT_TRUE(load().isEmpty());
    EXPECT_TRUE(cat.GetHexBytes(i8).isEmpty());
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Unable to establish server connection! \n(")))
        << TestUi().MessageTexts().first().toStdString();

    // A whole file that is no valid HEX text (wrong checksum).
    FServer.ResetFileAnswers();
    AddServerFile(QStringLiteral("CD_Multi_32_8.Hex"), QByteArrayLiteral(":0400000001020304F3\n:00000001FF\n"));
    TestUi().Clear();
    EXPECT_TRUE(load().isEmpty());
    EXPECT_TRUE(cat.GetHexBytes(i8).isEmpty());
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().contains(QStringLiteral("Checksum error.")));

    // Mended on the server: fetched again, then kept.
    AddServerFile(QStringLiteral("CD_Multi_32_8.Hex"), sSmallHex);
    EXPECT_EQ(load(), QByteArray("\x01\x02\x03\x04"));
    EXPECT_EQ(cat.GetHexBytes(i8), sSmallHex);
    EXPECT_EQ(load(), QByteArray("\x01\x02\x03\x04"));
    EXPECT_EQ(FServer.Journal(), QStringList(3, QStringLiteral("GET /fw/CD_Multi_32_8.Hex")));
}

} // namespace
