/*
 * Drives the message log through its free functions and compares the resulting tree of entries,
 * both as indented text and as coloured runs. The log is global state, so the fixture empties it
 * and sets switch and level anew around each test. Write calls add runs to an open row, the Ln
 * forms also close it, and the child calls change the level at which the next row lands. The
 * stream tests at the end save that tree as bytes, load it into a separate list and feed in
 * damaged data that has to be refused.
 */
#include "Abort.h"
#include "MsgLog.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QBuffer>
#include <QDataStream>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The log as text: one line per row, indented two blanks per level.
void DumpEntry(const TColTreeViewItem& e, int indent, QStringList& out)
{
    // Two blanks per level: an entry two levels down gets 2 * 2 = 4 blanks, which is how "    c"
    // in the tests below marks a grandchild. Text() supplies the rest, with the runs of a row
    // joined by a blank.
    out << QString(indent * 2, QLatin1Char(' ')) + e.Text();
    for (int i = 0; i < e.Count(); ++i)
        DumpEntry(*e.Items(i), indent + 1, out);
}

// Flattens the log depth first, each parent before its children, so one list comparison covers
// text, order and nesting together. An empty log gives an empty list. Colours are lost here; tests
// that care about them read FColStrList through Top().
QStringList Rows()
{
    QStringList out;
    for (const auto& e : LogTopEntries())
        DumpEntry(*e, 0, out);
    return out;
}

// at() throws when the row does not exist, and a negative index turns into a huge size_t and
// throws too, so a wrong row count cannot read outside the list. The reference points into the log
// itself: do not use it after a LogClear().
const TColTreeViewItem& Top(int i)
{
    return *LogTopEntries().at(size_t(i));
}

class MsgLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        // Off before on: DisableLog() also ends a pause, so a test that stopped while the log was
        // suspended cannot hand that state to the next one.
        DisableLog();
        EnableLog();
        LogLevel = 1;
    }
    void TearDown() override
    {
        // Leaves the log empty, off and at level 1, so tests outside this fixture do not inherit
        // rows or a raised level from here.
        LogClear();
        DisableLog();
        LogLevel = 1;
    }
};

// ---------------------------------------------------------------- switch

TEST_F(MsgLogTest, WritesWhileOffOrEmptyAreIgnored)
{
    // The log is still on for these two calls: it is the empty text that must not open a row.
    LogWriteBlack(QString());
    LogAppend(QString(), LogColor::Red);
    // From here the switch is off, and every kind of writer has to drop its output: a plain row, a
    // forced new entry, a dump, the header and a result.
    DisableLog();
    LogWriteLnBlue(QStringLiteral("off"));
    LogNewEntry();
    LogHexDump(QByteArray(4, 'x'), true, 0);
    LogWriteHeader();
    LogResult(true);
    EXPECT_TRUE(LogTopEntries().empty());
}

// Being paused is a state apart from being off. LogSuspended() turns true only when a running log
// was paused, and LogResume() switches the log on only from that state.
TEST_F(MsgLogTest, SuspendAndResume)
{
    LogSuspend();
    EXPECT_TRUE(LogSuspended());
    EXPECT_FALSE(LogEnabled());
    LogWriteLnBlack(QStringLiteral("hidden"));
    LogSuspend(); // again: nothing changes
    EXPECT_TRUE(LogSuspended());
    LogResume();
    EXPECT_TRUE(LogEnabled());
    EXPECT_FALSE(LogSuspended());
    LogWriteLnBlack(QStringLiteral("seen"));
    // "hidden" was dropped, not held back: the resume does not bring it in later.
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("seen")});

    // Suspending a switched-off log does not switch it on at resume.
    DisableLog();
    LogSuspend();
    EXPECT_FALSE(LogSuspended());
    LogResume();
    EXPECT_FALSE(LogEnabled());

    // DisableLog ends a pause too.
    EnableLog();
    LogSuspend();
    DisableLog();
    EXPECT_FALSE(LogSuspended());
    LogResume();
    EXPECT_FALSE(LogEnabled());
}

// The guard has to remember whether it was the one that paused the log. An inner guard finds the
// log already paused and must leave it so at its end; the outer one resumes it, also when an
// exception unwinds the block.
TEST_F(MsgLogTest, SuspendGuardResumesOnAbortAndOnlyWhenItPaused)
{
    try {
        TLogSuspendGuard outer;
        EXPECT_FALSE(LogEnabled());
        {
            TLogSuspendGuard inner;
        }
        EXPECT_FALSE(LogEnabled()) << "the inner guard must not resume the outer pause";
        // Throws EAbort. The unwinding destroys the outer guard before the handler is entered, so
        // the checks after the catch already see the log running again.
        Abort();
    } catch (const EAbort&) {
    }
    EXPECT_TRUE(LogEnabled());
    EXPECT_FALSE(LogSuspended());

    DisableLog();
    {
        TLogSuspendGuard g;
    }
    EXPECT_FALSE(LogEnabled());
}

// ---------------------------------------------------------------- rows

TEST_F(MsgLogTest, RunsCollectInTheOpenRowUntilItEnds)
{
    // The plain write leaves its row open, so the second run joins the first until LogEndEntry().
    // "third" is still open when the rows are read, and shows nevertheless: an open row is already
    // part of the tree.
    LogWriteBlue(QStringLiteral("Read"));
    LogWriteBlack(QStringLiteral("0x1000"));
    LogEndEntry();
    LogWriteLnRed(QStringLiteral("second"));
    LogWritePurple(QStringLiteral("third"));
    ASSERT_EQ(Rows(), (QStringList{QStringLiteral("Read 0x1000"), QStringLiteral("second"), QStringLiteral("third")}));
    // The blank in "Read 0x1000" is made when the text is put together. The stored runs hold only
    // what was passed in, each with its own colour.
    const QList<TColStrRec> want{{LogColor::Blue, QStringLiteral("Read")}, {LogColor::Black, QStringLiteral("0x1000")}};
    EXPECT_EQ(Top(0).FColStrList, want);
}

TEST_F(MsgLogTest, FamiliesWriteTheirColours)
{
    using Fn = void (*)(const QString&);
    // The colours stand here as plain 0xAARRGGBB numbers. A changed LogColor constant therefore
    // fails this test, while a comparison with the constant itself would still pass.
    const struct {
        // Both functions of a family must keep exactly the Fn signature. Even an added parameter
        // with a default value would stop the table from compiling.
        Fn write, writeLn;
        TAlphaColor color;
    } cases[] = {
        {LogWriteBlack, LogWriteLnBlack, 0xFF000000}, {LogWriteGreen, LogWriteLnGreen, 0xFF008000},
        {LogWriteRed, LogWriteLnRed, 0xFFFF0000},     {LogWriteBlue, LogWriteLnBlue, 0xFF0000FF},
        {LogWriteNavy, LogWriteLnNavy, 0xFF000080},   {LogWriteFuchsia, LogWriteLnFuchsia, 0xFFFF00FF},
        {LogWriteMaroon, LogWriteLnMaroon, 0xFF800000}, {LogWritePurple, LogWriteLnPurple, 0xFF800080},
    };
    for (const auto& c : cases) {
        LogClear();
        // "a" opens a row, "b" joins it and closes it, "c" opens the next: three calls, two
        // entries.
        c.write(QStringLiteral("a"));
        c.writeLn(QStringLiteral("b"));
        c.write(QStringLiteral("c"));
        ASSERT_EQ(LogTopEntries().size(), 2u);
        EXPECT_EQ(Top(0).FColStrList, (QList<TColStrRec>{{c.color, QStringLiteral("a")}, {c.color, QStringLiteral("b")}}));
        EXPECT_EQ(Top(1).FColStrList, (QList<TColStrRec>{{c.color, QStringLiteral("c")}}));
    }
}

// A heading is written first, its steps go below it as children, and the outcome belongs at the
// end of the heading. Once the group is closed, LogResult() must add its run to "Flash ESC#1" and
// not to "write", the row written last. It also ends that row, since "next" gets one of its own.
TEST_F(MsgLogTest, ResultAfterChildGroupLandsOnTheHeadingRow)
{
    for (bool ok : {true, false}) {
        LogClear();
        LogWriteLnBlue(QStringLiteral("Flash ESC#1"));
        LogBeginChild();
        LogWriteLnBlack(QStringLiteral("erase"));
        LogWriteLnBlack(QStringLiteral("write"));
        LogEndChild();
        LogResult(ok);
        LogWriteLnBlack(QStringLiteral("next"));

        EXPECT_EQ(Rows(), (QStringList{ok ? QStringLiteral("Flash ESC#1 OK") : QStringLiteral("Flash ESC#1 FAILED"),
                                       QStringLiteral("  erase"), QStringLiteral("  write"), QStringLiteral("next")}));
        const TColStrRec result = ok ? TColStrRec{LogColor::Green, QStringLiteral("OK")}
                                     : TColStrRec{LogColor::Red, QStringLiteral("FAILED")};
        EXPECT_EQ(Top(0).FColStrList.last(), result);
    }
}

TEST_F(MsgLogTest, AppendNeverStartsARow)
{
    // With no entry at all there is nothing to add to, so the run is dropped rather than given a
    // new row.
    LogAppend(QStringLiteral("nowhere"), LogColor::Black);
    EXPECT_TRUE(LogTopEntries().empty());

    // After a top-level group closes there is no current entry: the run
    // goes to the last top-level entry.
    LogWriteLnBlue(QStringLiteral("a"));
    LogWriteLnBlue(QStringLiteral("b"));
    LogEndChild();
    LogAppend(QStringLiteral("tail"), LogColor::Green);
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a"), QStringLiteral("b tail")}));
}

// LogBeginChild() only marks a group as pending; the level changes when the first row arrives.
// LogEndChild() before that takes the mark back and must not climb, so "same level" stands beside
// "head".
TEST_F(MsgLogTest, EndChildRightAfterBeginChildOnlyCancelsTheGroup)
{
    LogWriteLnBlue(QStringLiteral("head"));
    LogBeginChild();
    LogEndChild();
    LogWriteLnBlack(QStringLiteral("same level"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("head"), QStringLiteral("same level")}));
}

// LogDepth() gives the level of the current entry: "a" is 1, "b" is 2, "c" is 3. Each
// LogEndChild() makes the parent current, so "d" becomes a sibling of "b", and after the second
// one "e" a sibling of "a".
TEST_F(MsgLogTest, NestedGroupsClimbOneLevelPerEndChild)
{
    LogWriteLnBlue(QStringLiteral("a"));
    LogBeginChild();
    LogWriteLnBlack(QStringLiteral("b"));
    LogBeginChild();
    LogWriteLnBlack(QStringLiteral("c"));
    EXPECT_EQ(LogDepth(), 3);
    LogEndChild();
    LogWriteLnBlack(QStringLiteral("d"));
    LogEndChild();
    LogWriteLnBlack(QStringLiteral("e"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a"), QStringLiteral("  b"), QStringLiteral("    c"),
                                   QStringLiteral("  d"), QStringLiteral("e")}));
    EXPECT_EQ(LogDepth(), 1);
}

TEST_F(MsgLogTest, ClearInAnOpenRowAndGroupStartsFresh)
{
    LogWriteLnBlue(QStringLiteral("head"));
    LogBeginChild();
    LogWriteBlack(QStringLiteral("open"));
    // Both the open row and the group have to go. If the open row survived, "fresh" would join the
    // "open" run; if the level did, it would need a parent that no longer exists.
    LogClear();
    EXPECT_EQ(LogDepth(), 0);
    LogWriteBlack(QStringLiteral("fresh"));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("fresh")});

    LogBeginChild(); // pending group, then clear
    LogClear();
    LogWriteLnBlack(QStringLiteral("top"));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("top")});
}

// The value returned is the level in force after the call. A lower depth climbs at once: 1 asked
// at level 3 returns 1. A higher one opens a single pending group, which does not count yet: 5
// asked at level 1 returns 1, and the next row lands at level 2, not 5.
TEST_F(MsgLogTest, SetDepthClimbsOrOpensOneGroup)
{
    EXPECT_EQ(LogSetDepth(3), 0) << "nothing written: only a pending group";
    // Takes back the group left pending by the call above, so "a" starts with a plain top level.
    LogEndChild();
    LogWriteLnBlue(QStringLiteral("a"));
    EXPECT_EQ(LogSetDepth(5), 1);
    LogWriteLnBlack(QStringLiteral("b"));
    LogBeginChild();
    LogWriteLnBlack(QStringLiteral("c"));
    EXPECT_EQ(LogDepth(), 3);
    EXPECT_EQ(LogSetDepth(1), 1);
    LogWriteLnBlack(QStringLiteral("d"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("a"), QStringLiteral("  b"), QStringLiteral("    c"),
                                   QStringLiteral("d")}));
    // A negative depth counts as 0, which leaves no current entry.
    EXPECT_EQ(LogSetDepth(-1), 0);
    DisableLog();
    EXPECT_EQ(LogSetDepth(0), 0);
}

// The guard returns to the level it started from, however many groups were opened inside it. Here
// "op" is level 1, "step" 2 and "inner" 3 when the abort comes. A single LogEndChild() would stop
// at "step" and the result would land there instead of on "op".
TEST_F(MsgLogTest, ChildGuardClosesItsGroupOnEveryPath)
{
    LogWriteLnBlue(QStringLiteral("op"));
    try {
        TLogChildGuard group;
        LogWriteLnBlack(QStringLiteral("step"));
        LogBeginChild(); // an inner group the abort leaves open
        LogWriteBlack(QStringLiteral("inner"));
        Abort();
    } catch (const EAbort&) {
    }
    LogResult(false);
    LogWriteLnBlack(QStringLiteral("after"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("op FAILED"), QStringLiteral("  step"), QStringLiteral("    inner"),
                                   QStringLiteral("after")}));

    // A group that got no entry leaves nothing pending.
    {
        TLogChildGuard empty;
    }
    LogWriteLnBlack(QStringLiteral("level 1"));
    EXPECT_EQ(Top(int(LogTopEntries().size()) - 1).Text(), QStringLiteral("level 1"));

    // Made while the log was off, it does nothing when the log comes on.
    DisableLog();
    LogWriteLnBlack(QStringLiteral("x"));
    {
        TLogChildGuard off;
        EnableLog();
        LogWriteLnBlue(QStringLiteral("y"));
        LogBeginChild();
        LogWriteLnBlack(QStringLiteral("z"));
    }
    // "y" is level 1 and "z" level 2. Had the guard acted at its end, it would have climbed out of
    // the group and the depth would be below 2.
    EXPECT_EQ(LogDepth(), 2);
}

// ---------------------------------------------------------------- dumps

QByteArray Bytes(int n)
{
    // Byte i holds the value i, so a dump shows its own offsets and a lost or repeated byte is
    // seen at once. Past 255 the values start again at 00.
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i));
    return b;
}

TEST_F(MsgLogTest, HexDumpRowsOfSixteenAndTheLeftOverCount)
{
    // 40 bytes with a limit of 32 give two full rows of 16, and the 40 - 32 = 8 bytes not shown
    // are counted in a row of their own, "..+8".
    LogHexDump(Bytes(40), true, 32);
    ASSERT_EQ(Rows(), (QStringList{QStringLiteral("$[ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ]"),
                                   QStringLiteral("$[ 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ]"),
                                   QStringLiteral("..+8")}));
    // A row is three runs: the frame in navy on both sides and all sixteen bytes as one blue run.
    // The blanks next to the brackets come from joining the runs.
    EXPECT_EQ(Top(0).FColStrList, (QList<TColStrRec>{{LogColor::Navy, QStringLiteral("$[")},
                                                     {LogColor::Blue, QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")},
                                                     {LogColor::Navy, QStringLiteral("]")}}));
    EXPECT_EQ(Top(2).FColStrList, (QList<TColStrRec>{{LogColor::Fuchsia, QStringLiteral("..+8")}}));
}

TEST_F(MsgLogTest, HexDumpEdgeCases)
{
    // A limit of 0 or below means no limit, and a limit equal to the size adds no count row. Empty
    // data gives "[]" even when it may be shown, while data that may not be shown gives "[...]",
    // without its length. Two bytes with a limit of 1 give "AB" and "..+1". Exactly 16 bytes fill
    // one row and must not start an empty second one.
    const struct {
        QByteArray data;
        bool show;
        int maxLen;
        QStringList rows;
    } cases[] = {
        {QByteArray(), true, 0, {QStringLiteral("[]")}},
        {Bytes(3), false, 0, {QStringLiteral("[...]")}},
        {Bytes(3), true, 0, {QStringLiteral("$[ 00 01 02 ]")}},
        {Bytes(3), true, 3, {QStringLiteral("$[ 00 01 02 ]")}},
        {Bytes(3), true, -1, {QStringLiteral("$[ 00 01 02 ]")}},
        {QByteArray("\xAB\xff", 2), true, 1, {QStringLiteral("$[ AB ]"), QStringLiteral("..+1")}},
        {Bytes(16), true, 0, {QStringLiteral("$[ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ]")}},
    };
    for (const auto& c : cases) {
        LogClear();
        LogHexDump(c.data, c.show, c.maxLen);
        EXPECT_EQ(Rows(), c.rows) << c.data.toHex().constData() << " max " << c.maxLen;
    }
    EXPECT_EQ(Top(0).FColStrList.first().Col, LogColor::Navy);
}

TEST_F(MsgLogTest, HexDumpContinuesAnOpenHeading)
{
    LogWriteBlue(QStringLiteral("TX:"));
    // The dump's first row joins the open "TX:" row instead of starting below it, and the dump
    // closes its last row, so "next" does not run on behind the bracket.
    LogHexDump(QByteArray("\x01\x02", 2), true, 0);
    LogWriteLnBlack(QStringLiteral("next"));
    EXPECT_EQ(Rows(), (QStringList{QStringLiteral("TX: $[ 01 02 ]"), QStringLiteral("next")}));
}

// From the hex row "41 42 43" each byte takes two digits and a blank, so the character row pads
// each character to three columns: "A  B  C " is also 8 characters long. The opening " [" is as
// wide as "$[", which keeps both rows in line from the start.
TEST_F(MsgLogTest, HexDumpAtLevelThreeAddsACharacterRowInColumnsOfThree)
{
    LogLevel = 3;
    LogHexDump(QByteArray("ABC"), true, 0);
    ASSERT_EQ(LogTopEntries().size(), 2u);
    const QList<TColStrRec> hex = Top(0).FColStrList;
    const QList<TColStrRec> chars = Top(1).FColStrList;
    EXPECT_EQ(hex.at(1).Str, QStringLiteral("41 42 43"));
    EXPECT_EQ(chars, (QList<TColStrRec>{{LogColor::Navy, QStringLiteral(" [")},
                                        {LogColor::Blue, QStringLiteral("A  B  C ")},
                                        {LogColor::Navy, QStringLiteral("]")}}));
    // Each byte starts at the same column in both rows.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chars.at(1).Str.at(i * 3), QChar(u'A' + i));

    LogClear();
    // 17 bytes are 16 + 1, so the second pair of rows holds a single byte.
    LogHexDump(Bytes(17), true, 0);
    EXPECT_EQ(LogTopEntries().size(), 4u) << "hex and character row for each of the two rows";
}

// A message written to the log with its line breaks reads as one row whose
// sentences and words keep a blank between them (a row shows a line break
// as a dot: "corrupted.or of").
TEST_F(MsgLogTest, MessageLineBreaksBecomeOneBlankInTheRow)
{
    // A break together with the blanks around it becomes one blank, also when several breaks
    // follow each other or a carriage return is among them. At either end of the text it vanishes.
    // Blanks that touch no break stay as they are, doubled and at the ends too, as the last case
    // shows.
    const struct {
        const char* Text;
        const char* Row;
    } cases[] = {
        {"Either the Flash file is wrong or corrupted.\nor of an unsupported revision.",
         "Either the Flash file is wrong or corrupted. or of an unsupported revision."},
        {"Current Target: ESC#1: STM32F051x6\nHex File is for: GD32F350x6",
         "Current Target: ESC#1: STM32F051x6 Hex File is for: GD32F350x6"},
        {"Target verification failed!\n\nError: x", "Target verification failed! Error: x"},
        {"blanks around \r\n  the break", "blanks around the break"},
        {"\nat either end\n", "at either end"},
        {"  no break,  blanks  kept ", "  no break,  blanks  kept "},
    };
    for (const auto& c : cases) {
        LogClear();
        LogWriteLnRed(QString::fromLatin1(c.Text));
        // Opens a row for LogAppend(), which would drop its text without one. The same text thus
        // goes through both ways of writing, and the appended run has index 1, behind "next:".
        LogWriteBlack(QStringLiteral("next:"));
        LogAppend(QString::fromLatin1(c.Text), LogColor::Green);
        ASSERT_EQ(LogTopEntries().size(), 2u) << c.Text;
        EXPECT_EQ(Top(0).FColStrList, (QList<TColStrRec>{{LogColor::Red, QString::fromLatin1(c.Row)}})) << c.Text;
        EXPECT_EQ(Top(1).FColStrList.at(1), (TColStrRec{LogColor::Green, QString::fromLatin1(c.Row)})) << c.Text;
    }
    // A text of nothing but line breaks writes nothing.
    LogClear();
    LogWriteLnBlue(QStringLiteral("\n\r\n"));
    EXPECT_TRUE(LogTopEntries().empty());

    // A hex dump's character row holds the bytes as they are, a line feed too,
    // so that its columns stay under the hex row's.
    LogLevel = 3;
    // The line feed takes the middle column unchanged: "A", two blanks, the line feed, two blanks,
    // "B", one blank.
    LogHexDump(QByteArray("A\nB"), true, 0);
    ASSERT_EQ(LogTopEntries().size(), 2u);
    EXPECT_EQ(Top(1).FColStrList.at(1).Str, QStringLiteral("A  \n  B "));
}

TEST_F(MsgLogTest, VerifyDumpMarksDifferencesAndMissingBytes)
{
    QByteArray written = Bytes(18);
    // The two arrays differ in both ways a dump can show: byte 1 reads 99 instead of 01, and byte
    // 17 (value 11) is missing, since only 17 of the 18 bytes came back.
    QByteArray verified = written.left(17);
    verified[1] = char(0x99);
    LogVerifyDump(written, verified, true, true);

    // Each byte is a run of its own with a trailing blank, such as "10 ", and joining adds
    // another, hence two blanks between bytes. The two at the start of a row are the indent from
    // Rows().
    ASSERT_EQ(Rows(), (QStringList{QStringLiteral("Written (hex):"),
                                   QStringLiteral("  00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F "),
                                   QStringLiteral("  10  11 "), QStringLiteral("Verified (hex):"),
                                   QStringLiteral("  00  99  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F "),
                                   QStringLiteral("  10  NA ")}));
    EXPECT_EQ(Top(0).FColStrList.first().Col, LogColor::Green);
    EXPECT_EQ(Top(1).FColStrList.first().Col, LogColor::Red);
    const TColTreeViewItem& v1 = *Top(1).Items(0);
    // Runs follow the bytes one to one: run 0 is byte 00, equal and black; run 1 is the changed
    // byte, in red.
    EXPECT_EQ(v1.FColStrList.at(0).Col, LogColor::Black);
    EXPECT_EQ(v1.FColStrList.at(1).Col, LogColor::Red);
    EXPECT_EQ(Top(1).Items(1)->FColStrList.at(1), (TColStrRec{LogColor::Red, QStringLiteral("NA ")}));
    EXPECT_EQ(LogDepth(), 1) << "both groups closed";
}

TEST_F(MsgLogTest, VerifyDumpWritesOnlyWhenAsked)
{
    // Without leave to show data nothing is written, whatever the level. With it, a verify writes
    // both groups even at level 1, while a write without verify gives one group, and that from
    // level 2 on: level 1 gives no rows.
    const struct {
        int level;
        bool verify, show;
        int topRows;
    } cases[] = {
        {1, false, true, 0}, {2, false, true, 1}, {1, true, true, 2}, {4, true, false, 0},
    };
    for (const auto& c : cases) {
        LogClear();
        LogLevel = c.level;
        LogVerifyDump(Bytes(4), Bytes(4), c.verify, c.show);
        EXPECT_EQ(int(LogTopEntries().size()), c.topRows) << "level " << c.level << " verify " << c.verify;
    }
}

// ---------------------------------------------------------------- header

TEST_F(MsgLogTest, HeaderAndVersionInfo)
{
    const QString savedCodeName = OSCodeName;
    OSCodeName = QStringLiteral("Sonoma");
    LogWriteHeader();
    // OSCodeName is a global, so it is put back right after the call and before the first ASSERT,
    // which could leave the test early.
    OSCodeName = savedCodeName;

    ASSERT_EQ(LogTopEntries().size(), 3u);
    EXPECT_EQ(Top(0).FColStrList.size(), 1);
    EXPECT_EQ(Top(0).FColStrList.first().Col, LogColor::Black);

    const QList<TColStrRec>& os = Top(1).FColStrList;
    ASSERT_EQ(os.size(), 3);
    EXPECT_EQ(os.at(0).Col, LogColor::Blue);
    EXPECT_EQ(os.at(1), (TColStrRec{LogColor::Green, QStringLiteral("\"Sonoma\"")}));
    EXPECT_EQ(os.at(2).Col, LogColor::Fuchsia);
    // The system's word size depends on the machine the test runs on, so both texts pass; the
    // program's own, in the third row, is expected to be "64bit".
    EXPECT_TRUE(os.at(2).Str == QLatin1String(" 64bit") || os.at(2).Str == QLatin1String(" 32bit"));
    ASSERT_EQ(Top(1).Count(), 1) << "the full system description as a child";
    EXPECT_EQ(Top(1).Items(0)->FColStrList.first().Col, LogColor::Blue);

    EXPECT_EQ(Top(2).FColStrList, (QList<TColStrRec>{{LogColor::Fuchsia, GetProductName() + QLatin1Char(' ')},
                                                     {LogColor::Blue, GetProductVersion()},
                                                     {LogColor::Fuchsia, QStringLiteral("64bit")}}));

    LogClear();
    // An empty code name must drop the quoted run altogether, not leave a pair of empty quotes:
    // three runs become two.
    OSCodeName.clear();
    LogWriteHeader();
    OSCodeName = savedCodeName;
    EXPECT_EQ(Top(1).FColStrList.size(), 2) << "no code name, no green run";
}

// ---------------------------------------------------------------- files

QByteArray Save()
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    // The stream keeps Qt's default byte order, big-endian. The little-endian numbers expected
    // below must therefore come from LogSaveToStream() itself.
    QDataStream s(&buf);
    LogSaveToStream(s);
    return data;
}

bool Load(const QByteArray& data, TLogEntries& entries, QString& error)
{
    // Hands back the loader's own verdict, with the entries and the reason in the two out
    // parameters. The log itself is not involved until a caller passes the entries to
    // LogReplaceEntries().
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QDataStream s(&buf);
    return LogLoadFromStream(s, entries, error);
}

TEST_F(MsgLogTest, OneGreenOkEntryHasTheExactBytes)
{
    LogWriteLnGreen(QStringLiteral("OK"));
    // Numbers are 32 bits with the low byte first: a count of 1 is 01 00 00 00, and the colour
    // 0xFF008000 is 00 80 00 FF.
    const QByteArray expected = QByteArray::fromHex("01000000"   // top-level entries
                                                    "01000000"   // runs
                                                    "008000FF"   // colour 0xFF008000
                                                    "02000000"   // text length
                                                    "4F4B"       // "OK"
                                                    "00000000"); // children
    EXPECT_EQ(Save().toHex(' '), expected.toHex(' '));
    LogClear();
    // An empty log still saves its count of 0, so the file has four bytes and not none.
    EXPECT_EQ(Save(), QByteArray::fromHex("00000000"));
}

TEST_F(MsgLogTest, SaveAndLoadRoundTripRunsColoursAndNesting)
{
    LogWriteBlue(QStringLiteral("Flash"));
    // The euro sign lies outside Latin-1, so a text saved in one byte per character would not come
    // back equal.
    LogWriteMaroon(QStringLiteral("ESC#1 \u00e4\u20ac"));
    LogEndEntry();
    LogBeginChild();
    // 20 bytes make two child rows, 16 + 4. The group begun next hangs "deep" below the second
    // one, so Items(1) checked further down is an entry that has children itself.
    LogHexDump(Bytes(20), true, 0);
    LogBeginChild();
    LogWriteLnPurple(QStringLiteral("deep"));
    LogEndChild();
    LogEndChild();
    LogResult(true);
    LogWriteLnBlack(QStringLiteral("last"));
    const QStringList rows = Rows();
    const QByteArray saved = Save();

    TLogEntries loaded;
    QString error;
    ASSERT_TRUE(Load(saved, loaded, error)) << error.toStdString();
    EXPECT_EQ(Rows(), rows) << "loading into a temporary leaves the log alone";
    // Hands the loaded entries over to the log; do not use the local list afterwards.
    LogReplaceEntries(std::move(loaded));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Save(), saved) << "same runs, colours and nesting";
    // Position and parent are not in the saved bytes, which hold only counts, runs and children.
    // Loading and replacing must set them up again.
    EXPECT_EQ(Top(1).Index(), 1);
    EXPECT_EQ(Top(0).Items(1)->ParentItem(), &Top(0));

    // The loaded log takes new rows after its own.
    LogWriteLnBlack(QStringLiteral("new"));
    EXPECT_EQ(Rows().last(), QStringLiteral("new"));
    EXPECT_EQ(Rows().size(), rows.size() + 1);
}

TEST_F(MsgLogTest, DamagedFilesFailWithAReason)
{
    // Each case breaks the format at one point, and the error must contain the given reason.
    // FFFFFF7F reads as 2147483647 and FFFFFFFF as -1. "top count past end" promises two entries
    // but has the 8 bytes of one, and the count itself is blamed. In "text cut off" 5 bytes are
    // promised and 2 are there. "trailing bytes" is a complete entry with one byte too many.
    const struct {
        const char* name;
        QByteArray data;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "entry count"},
        {"short count", QByteArray::fromHex("0100"), "entry count"},
        {"huge top count", QByteArray::fromHex("FFFFFF7F"), "2147483647"},
        {"negative top count", QByteArray::fromHex("FFFFFFFF"), "-1"},
        {"top count past end", QByteArray::fromHex("02000000" "00000000" "00000000"), "entry count 2"},
        {"huge run count", QByteArray::fromHex("01000000" "FFFFFF7F" "00000000"), "run count 2147483647"},
        {"huge text length", QByteArray::fromHex("01000000" "01000000" "008000FF" "FFFFFF7F" "00000000"),
         "text length 2147483647"},
        {"text cut off", QByteArray::fromHex("01000000" "01000000" "008000FF" "05000000" "4F4B"), "text length 5"},
        {"huge child count", QByteArray::fromHex("01000000" "00000000" "FFFFFF7F"), "child count 2147483647"},
        {"child count missing", QByteArray::fromHex("01000000" "01000000" "008000FF" "00000000"), "child count"},
        {"trailing bytes", QByteArray::fromHex("01000000" "00000000" "00000000" "AA"), "after the last entry"},
    };
    // Stays in the log during all the failed loads; the last check finds it unchanged.
    LogWriteLnBlue(QStringLiteral("kept"));
    for (const auto& c : cases) {
        TLogEntries entries;
        QString error;
        EXPECT_FALSE(Load(c.data, entries, error)) << c.name;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
        // A failed load must not hand out the part it had read before the fault.
        EXPECT_TRUE(entries.empty()) << c.name;
    }
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("kept")});
}

TEST_F(MsgLogTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // 100000 nested entries of one child each: a few hundred kilobytes.
    QByteArray data = QByteArray::fromHex("01000000");
    // One level takes 8 bytes: no runs and one child. The chain is 100000 * 8 = 800000 bytes long.
    const QByteArray level = QByteArray::fromHex("00000000" "01000000");
    for (int i = 0; i < 100000; ++i)
        data += level;
    // The innermost entry has no runs and no children, which makes the data complete. Its depth is
    // then the one thing left to refuse it for, and the error has to say so.
    data += QByteArray::fromHex("00000000" "00000000");
    TLogEntries entries;
    QString error;
    EXPECT_FALSE(Load(data, entries, error));
    EXPECT_TRUE(error.contains(QLatin1String("nest"))) << error.toStdString();
}

} // namespace
