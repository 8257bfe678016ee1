/*
 * Checks TMemIniFile both on real files in temporary folders and purely in memory. The file tests
 * write known bytes, load them through the constructor, change or rename the object, call
 * UpdateFile and compare what is on disk, so a failed save is judged by the file it leaves behind.
 * The in-memory tests cover typed values, day counts and the section index. One test lowers the
 * file size limit of the whole process for a moment and has to restore it before other code
 * writes. A disabled benchmark at the end compares load times.
 */
#include "IniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing with
// non-empty bytes fails in both cases.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT returns from this helper only; the calling test records the failure and goes on.
// The file is flushed and closed when f goes out of scope, so the data can be read back straight
// after the call.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TEST(IniFileTest, RoundTripsByteForByteAndLooksUpWithoutCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    // The text follows the writer's own layout, with a blank line between sections and none at the
    // end; otherwise a byte comparison could not hold. The '#', ';', commas and empty value must
    // come through as plain data.
    const QByteArray text = "[General]\nExpertMode=1\nMixedCase=a#b,c=d\n\n[ESC1]\nNOTE_Length=x, y ;z\nEmpty=\n";
    WriteAll(path, text);
    {
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("general"), QStringLiteral("mixedcase"), QString()), QStringLiteral("a#b,c=d"));
        EXPECT_TRUE(ini.ReadBool(QStringLiteral("GENERAL"), QStringLiteral("expertmode"), false));
        EXPECT_EQ(ini.ReadString(QStringLiteral("esc1"), QStringLiteral("note_length"), QString()), QStringLiteral("x, y ;z"));
        EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("General"), QStringLiteral("ESC1")}));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("esc1"), QStringLiteral("EMPTY")));
        // Rename moves the object to a new path and keeps the loaded content. Saving to b.ini
        // means the comparison cannot be met by the untouched a.ini.
        ini.Rename(dir.filePath(QStringLiteral("b.ini")), false);
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("b.ini"))), text);
}

TEST(IniFileTest, TypedValues)
{
    TMemIniFile ini;
    ini.WriteBool(QStringLiteral("S"), QStringLiteral("B"), true);
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("I"), -12);
    ini.WriteFloat(QStringLiteral("S"), QStringLiteral("F"), 44000.5);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("H"), QStringLiteral("$1F"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Comma"), QStringLiteral("1,25"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("B"), QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("i"), 0), -12);
    // A leading '$' marks hexadecimal: 1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("H"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("missing"), 9), 9);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("F"), QString()), QStringLiteral("44000.5"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("F"), 0), 44000.5);
    // A comma is accepted as the decimal separator on reading, while the line written by
    // WriteFloat uses a point.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), 0), 1.25);
    // The lower-case names find the existing entry, so its value is replaced in place. It stays
    // second and keeps its spelling, which gives "I=3" at index 1.
    ini.WriteInteger(QStringLiteral("s"), QStringLiteral("i"), 3);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")).first(), QStringLiteral("B")); // order and first spelling kept
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("S"))[1], QStringLiteral("I=3"));
    ini.DeleteKey(QStringLiteral("S"), QStringLiteral("i"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("I")));
    ini.EraseSection(QStringLiteral("s"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
}

TEST(IniFileTest, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.ini"));
    const QByteArray old = "[A]\nK=old\n";
    WriteAll(path, old);
    TMemIniFile ini(path);
    // 8192 characters cannot fit under the 4096-byte limit set below, so the write is bound to
    // fail.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QString(8192, QLatin1Char('n')));

    // Running as root, folder permissions stop nothing; a file size limit
    // makes the write fail with the old file in place.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit raises SIGXFSZ, whose default action ends the process. When it is
    // ignored, the write returns an error that UpdateFile can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = ini.UpdateFile();
    // The limit and handler are restored before any result is checked, because they apply to the
    // whole process, including test output sent to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(ini.LastError().isEmpty());
    // The object still counts as changed after the failure, so the unsaved value is not mistaken
    // for a stored one.
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ReadAll(path), old);
    // Hidden files are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("keep.ini")});

    // A folder that does not exist, and a folder in the target's place.
    ini.Rename(dir.filePath(QStringLiteral("missing/keep.ini")), false);
    EXPECT_FALSE(ini.UpdateFile());
    QDir().mkpath(dir.filePath(QStringLiteral("isdir.ini")));
    ini.Rename(dir.filePath(QStringLiteral("isdir.ini")), false);
    EXPECT_FALSE(ini.UpdateFile());
    ini.SetAutoSave(false);
}

// A line break inside a name or value would end its line early on reload and
// turn the rest into a key or section of its own.
TEST(IniFileTest, ALineBreakInANameOrValueIsRefusedAtSave)
{
    struct TCase {
        const char* Name;
        QString Section, Key, Value;
    };
    // In the CR LF row, a raw write would put "BEEP=0" on a line of its own ahead of the existing
    // "BEEP=40". The first of two equal keys wins on reading, so the setting would change from 40
    // to 0.
    const TCase cases[] = {
        {"LF in value", QStringLiteral("ESC1"), QStringLiteral("Name"), QStringLiteral("X\n[ESC8]")},
        {"CR in value", QStringLiteral("ESC1"), QStringLiteral("Name"), QStringLiteral("X\r[ESC8]")},
        {"CR LF in value", QStringLiteral("ESC1"), QStringLiteral("Name"), QStringLiteral("X\r\nBEEP=0")},
        {"LF in key", QStringLiteral("ESC1"), QStringLiteral("Na\nme"), QStringLiteral("x")},
        {"CR in section", QStringLiteral("ES\rC9"), QStringLiteral("Name"), QStringLiteral("x")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.ini"));
    const QByteArray old = "[ESC1]\nName=old\nBEEP=40\n";
    for (const TCase& c : cases) {
        WriteAll(path, old);
        TMemIniFile ini(path);
        ini.WriteString(c.Section, c.Key, c.Value);
        EXPECT_FALSE(ini.UpdateFile()) << c.Name;
        EXPECT_EQ(ReadAll(path), old) << c.Name;
        // Line breaks in names are shown as \r and \n.
        const auto shown = [](QString s) {
            return s.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        };
        EXPECT_TRUE(ini.LastError().contains(QLatin1Char('[') + shown(c.Section) + QLatin1Char(']')))
            << c.Name << ": " << ini.LastError().toStdString();
        // When the section name itself holds the break, the message is only required to name the
        // section, so the key is not checked.
        if (!c.Section.contains(QLatin1Char('\r'))) {
            EXPECT_TRUE(ini.LastError().contains(shown(c.Key))) << c.Name << ": " << ini.LastError().toStdString();
        }
        EXPECT_TRUE(ini.Modified()) << c.Name;
        // Once the value is clean the file saves.
        ini.DeleteKey(c.Section, c.Key);
        // Only the row with the bad section name gets here with nothing left. Its header would
        // still contain the break and block the save, so the section goes as well. In the other
        // rows BEEP remains in ESC1.
        if (ini.ReadSection(c.Section).isEmpty())
            ini.EraseSection(c.Section);
        // Brackets inside a value are harmless without a line break, so this one has to save.
        ini.WriteString(QStringLiteral("ESC1"), QStringLiteral("Name"), QStringLiteral("X [ESC8]"));
        EXPECT_TRUE(ini.UpdateFile()) << c.Name;
        // A second object reads the file from disk, so the checks see what was stored and not what
        // ini holds in memory.
        TMemIniFile back(path);
        EXPECT_EQ(back.ReadSections(), QStringList{QStringLiteral("ESC1")}) << c.Name;
        EXPECT_EQ(back.ReadString(QStringLiteral("ESC1"), QStringLiteral("BEEP"), QString()), QStringLiteral("40")) << c.Name;
    }
}

TEST(IniFileTest, DateTimesAsDayCounts)
{
    const QDateTime dt(QDate(2026, 12, 17), QTime(12, 0));
    // Days count from 30 December 1899 and the fraction is the time of day, so noon adds 0.5.
    EXPECT_DOUBLE_EQ(DateTimeToDays(dt), 46373.5);
    EXPECT_EQ(DaysToDateTime(46373.5), dt);
}

TEST(IniFileTest, ADayCountOutOfRangeOrNotFiniteReadsAsTheDefault)
{
    const QDateTime def(QDate(2020, 1, 2), QTime(3, 4, 5));
    TMemIniFile ini;
    // The list mixes huge values, non-finite ones and values just outside the range: 3e6 lies
    // above 2958465 and -700000 below -693593. NaN compares false with either limit, so a test for
    // "too small or too large" alone would let it through.
    for (const char* text : {"1e300", "-1e300", "1e20", "nan", "inf", "-inf", "3e6", "-700000"}) {
        ini.WriteString(QStringLiteral("Creation"), QStringLiteral("Date"), QString::fromLatin1(text));
        const QDateTime read = ini.ReadDateTime(QStringLiteral("Creation"), QStringLiteral("Date"), def);
        EXPECT_EQ(read, def) << text << " read as " << read.toString(Qt::ISODate).toStdString();
    }
    // The ends of the runtime's range still read.
    ini.WriteString(QStringLiteral("Creation"), QStringLiteral("Date"), QStringLiteral("2958465.5"));
    // Day 2958465 is the last day of year 9999, and the extra half day is still accepted as noon.
    EXPECT_EQ(ini.ReadDateTime(QStringLiteral("Creation"), QStringLiteral("Date"), def),
              QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    ini.WriteString(QStringLiteral("Creation"), QStringLiteral("Date"), QStringLiteral("-693593"));
    // Day -693593 is the first day of year 1, at midnight.
    EXPECT_EQ(ini.ReadDateTime(QStringLiteral("Creation"), QStringLiteral("Date"), def),
              QDateTime(QDate(1, 1, 1), QTime(0, 0)));
}

} // namespace

// Sections are found through an index: look-up without case (folded as the
// key compare folds), file order for writing, a header met again adds to the
// section of that name, and erasing one leaves the others found.
TEST(IniFileTest, SectionIndexKeepsOrderCaseAndMerging)
{
    TMemIniFile ini;
    ASSERT_TRUE(ini.LoadFromText(QStringLiteral("[Alpha]\na=1\n[beta]\nb=2\n[ALPHA]\nc=3\na=dup\n[\u00C4rger]\nd=4\n[Gamma]\ne=5\n")));
    // [ALPHA] adds to the section already there, so the list has four names, and the first
    // spelling is kept.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Alpha", "beta", QStringLiteral("\u00C4rger"), "Gamma"}));
    // The second "a" is kept as an entry of its own although look-up never reaches it, so saving
    // does not drop a line.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("alpha")), (QStringList{"a", "c", "a"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("aLpHa"), QStringLiteral("A"), QString()), QStringLiteral("1")) << "the first key wins";
    EXPECT_EQ(ini.ReadString(QStringLiteral("\u00E4RGER"), QStringLiteral("d"), QString()), QStringLiteral("4"));

    ini.EraseSection(QStringLiteral("BETA"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("beta")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("gamma"), QStringLiteral("e"), QString()), QStringLiteral("5"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("\u00C4RGER"), QStringLiteral("D"), QString()), QStringLiteral("4"));
    // Beta was erased, so this makes a new section at the end with the new spelling. GAMMA on the
    // next line finds the existing Gamma and adds to it.
    ini.WriteString(QStringLiteral("Beta"), QStringLiteral("x"), QStringLiteral("9"));
    ini.WriteString(QStringLiteral("GAMMA"), QStringLiteral("f"), QStringLiteral("6"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Alpha", QStringLiteral("\u00C4rger"), "Gamma", "Beta"}));
    EXPECT_EQ(ini.ToText(), QStringLiteral("[Alpha]\na=1\nc=3\na=dup\n\n[\u00C4rger]\nd=4\n\n[Gamma]\ne=5\nf=6\n\n[Beta]\nx=9\n"));
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("alpha")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());

    // Two names share a section exactly when the case-insensitive compare
    // calls them equal, letters beyond ASCII and outside the BMP included.
    const QString names[] = {QStringLiteral("ESC1"),          QStringLiteral("esc1"),
                             QStringLiteral("\u03A3x"),       QStringLiteral("\u03C2X"), // sigma, final sigma
                             QStringLiteral("\u212A"),        QStringLiteral("k"),       // Kelvin sign
                             QStringLiteral("Stra\u00DFe"),   QStringLiteral("STRASSE"),
                             QStringLiteral("\U00010400"),    QStringLiteral("\U00010428"), // Deseret
                             QStringLiteral("\u0130"),        QStringLiteral("i")};
    // Twelve names give 144 pairs, each name with itself and each pair in both orders, so a fold
    // that works in one direction only is caught.
    for (const QString& a : names) {
        for (const QString& b : names) {
            TMemIniFile one;
            one.WriteString(a, QStringLiteral("k"), QStringLiteral("v"));
            EXPECT_EQ(one.SectionExists(b), a.compare(b, Qt::CaseInsensitive) == 0)
                << a.toStdString() << " / " << b.toStdString();
        }
    }
}

// Benchmark (disabled; run with --gtest_also_run_disabled_tests
// --gtest_filter='IniFileBenchmark.*'): load times of files with 10,000,
// 40,000 and 80,000 sections, each beside a file of one section and the same
// size. With sections found through an index the load is linear: the ratio
// of 80k to 10k stays near 8 (a list searched for each header grows with the
// square of the count).
TEST(IniFileBenchmark, DISABLED_LoadTimeGrowsLinearlyWithTheSections)
{
    QTemporaryDir dir;
    // Returns the shortest load in milliseconds. Other work on the machine can only add time, so
    // the minimum is steadier than an average.
    const auto bestOf = [](const QString& path, int runs) {
        qint64 best = -1;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            TMemIniFile ini(path);
            // The constructor does the loading, and the clock is read before ReadSections so that
            // the check is not timed.
            const qint64 ns = t.nsecsElapsed();
            EXPECT_FALSE(ini.ReadSections().isEmpty());
            // A negative best means that no run has been timed yet.
            best = best < 0 ? ns : std::min(best, ns);
        }
        return double(best) / 1e6;
    };
    double many10k = 0;
    std::printf("%10s %12s %14s %14s %8s\n", "sections", "bytes", "sections (ms)", "1 section (ms)", "ratio");
    for (int n : {10000, 40000, 80000}) {
        QByteArray many, one("[One]\n");
        for (int i = 0; i < n; ++i) {
            // Numbers padded to six digits keep the section headers equally long at each size, so
            // the bytes grow almost in step with n.
            many += "[Section" + QByteArray::number(i).rightJustified(6, '0') + "]\nValue=" + QByteArray::number(i) + "\n";
            one += "Key" + QByteArray::number(i).rightJustified(6, '0') + "=" + QByteArray::number(i) + "\n";
        }
        // Pads the one-section file to the size of the other. The 5 stands for "Pad=" and the line
        // end: at n = 10000 the files differ by 119,994 bytes, so 119,989 'x' are added. The lower
        // bound of 0 prevents a negative length.
        one += "Pad=" + QByteArray(std::max<qsizetype>(0, many.size() - one.size() - 5), 'x') + "\n";
        const QString manyPath = dir.filePath(QStringLiteral("many%1.ini").arg(n));
        const QString onePath = dir.filePath(QStringLiteral("one%1.ini").arg(n));
        WriteAll(manyPath, many);
        WriteAll(onePath, one);
        // Small files vary most from run to run on a busy machine.
        const int runs = 80000 / n + 2;
        const double manyMs = bestOf(manyPath, runs);
        const double oneMs = bestOf(onePath, runs);
        // Kept for the closing ratio, which needs the 10,000 case to run before the 80,000 one.
        if (n == 10000)
            many10k = manyMs;
        // Both files have the same size, so the last column shows what many sections cost beyond
        // reading the bytes.
        std::printf("%10d %12lld %14.1f %14.1f %8.2f\n", n, qlonglong(many.size()), manyMs, oneMs, manyMs / oneMs);
        std::fflush(stdout);
        if (n == 80000)
            std::printf("80k / 10k sections: %.1f (linear: 8)\n", manyMs / many10k);
    }
}
