#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    const QByteArray text = "[General]\nExpertMode=1\nMixedCase=a#b,c=d\n\n[ESC1]\nNOTE_Length=x, y ;z\nEmpty=\n";
    WriteAll(path, text);
    {
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("general"), QStringLiteral("mixedcase"), QString()), QStringLiteral("a#b,c=d"));
        EXPECT_TRUE(ini.ReadBool(QStringLiteral("GENERAL"), QStringLiteral("expertmode"), false));
        EXPECT_EQ(ini.ReadString(QStringLiteral("esc1"), QStringLiteral("note_length"), QString()), QStringLiteral("x, y ;z"));
        EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("General"), QStringLiteral("ESC1")}));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("esc1"), QStringLiteral("EMPTY")));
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
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("H"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("missing"), 9), 9);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("F"), QString()), QStringLiteral("44000.5"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("F"), 0), 44000.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("Comma"), 0), 1.25);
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
    WriteAll(path, "[A]\nK=old\n");
    TMemIniFile ini(path);
    ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("new"));
    // A file name inside a folder that does not exist cannot be written.
    ini.Rename(dir.filePath(QStringLiteral("missing/keep.ini")), false);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.LastError().isEmpty());
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ReadAll(path), QByteArray("[A]\nK=old\n"));
    // Make the target a folder: the commit fails, the old folder stays.
    QDir().mkpath(dir.filePath(QStringLiteral("isdir.ini")));
    ini.Rename(dir.filePath(QStringLiteral("isdir.ini")), false);
    EXPECT_FALSE(ini.UpdateFile());
    ini.SetAutoSave(false);
}

TEST(IniFileTest, DateTimesAsDayCounts)
{
    const QDateTime dt(QDate(2026, 12, 17), QTime(12, 0));
    EXPECT_DOUBLE_EQ(DateTimeToDays(dt), 46373.5);
    EXPECT_EQ(DaysToDateTime(46373.5), dt);
}

} // namespace
