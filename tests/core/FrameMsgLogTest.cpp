/*
 * Tests the log page TfraMsgLog together with the process-wide log it displays. Writing adds
 * entries to LogTopEntries() and leaves the tree alone; LogUpdateView moves the first waiting
 * entry into the tree and UpdateLogTimer brings the others, while children of an entry already
 * shown appear as they are written. Creating or destroying a page resets the log, so the order of
 * page creation, EnableLog and writing matters throughout. File dialogs and messages go through
 * the scripted TestUi(), which hands out queued paths and records each request.
 */
#include "FrameMsgLog.h"
#include "ScreenShotHelper.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Gives each test a new page and an enabled, empty log. The log and its level are globals that
// outlive the page, so TearDown has to put them back.
class FrameMsgLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = std::make_unique<TfraMsgLog>();
        frame->resize(640, 360);
        // Has to follow the construction of the page, which switches the log off; enabled earlier,
        // the log would be off again when the test writes to it.
        EnableLog();
    }
    void TearDown() override
    {
        frame.reset();
        DisableLog();
        // Tests change the level and it would carry over: MenuActions, for one, ends with it at 2.
        LogLevel = 1;
    }

    // Looked up through the current frame on each call, because some tests replace the page and
    // its model with it.
    QAbstractItemModel* Model() const { return frame->trvMain->model(); }
    // Without a parent index, rowCount counts top-level rows only, which is what LogTopEntries()
    // holds too.
    int ShownRows() const { return Model()->rowCount(); }
    // LogUpdateView, then let the timer move the rest.
    bool ShowAll()
    {
        // With three entries waiting, this call shows one and the timer needs two more ticks.
        // qWaitFor runs the event loop for them and returns false if the rows are not complete
        // after 5 seconds.
        LogUpdateView();
        return QTest::qWaitFor([&] { return ShownRows() == int(LogTopEntries().size()); }, 5000);
    }
    QString WriteFile(const QString& name, const QByteArray& data)
    {
        // The name is appended directly, so DocumentsDir() has to end with a separator. The file
        // is closed when f goes out of scope, before a caller can load it.
        const QString path = folders.DocumentsDir() + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }

    TTestFolders folders;
    std::unique_ptr<TfraMsgLog> frame;
};

// Follows the log through the life of a page: a new page empties it, disables it and sets the
// level to 1, and a destroyed page empties it but leaves it enabled, so writing goes on without a
// view.
TEST_F(FrameMsgLogTest, CreatingThePageStartsTheLogAfreshAndDestroyingItLeavesItHeadless)
{
    frame.reset();
    EnableLog();
    LogLevel = 4;
    LogWriteLnBlack(QStringLiteral("before"));
    frame = std::make_unique<TfraMsgLog>();
    EXPECT_EQ(LogView(), frame.get());
    EXPECT_FALSE(LogEnabled());
    EXPECT_EQ(LogLevel, 1);
    EXPECT_TRUE(LogTopEntries().empty());

    EnableLog();
    LogWriteLnBlack(QStringLiteral("during"));
    frame.reset();
    EXPECT_EQ(LogView(), nullptr);
    EXPECT_TRUE(LogTopEntries().empty());
    LogWriteLnBlack(QStringLiteral("headless"));
    // No page exists here: the call must do without a view and keep the entry for whoever reads
    // LogTopEntries().
    LogUpdateView();
    EXPECT_EQ(LogTopEntries().size(), 1u);
    frame = std::make_unique<TfraMsgLog>();
    EnableLog();
}

// Five entries take one direct move and four timer ticks. The wait cursor and the active timer
// mark a refresh in progress; both must be gone once the last row is in.
TEST_F(FrameMsgLogTest, UpdateViewMovesOneTopLevelEntryPerTick)
{
    for (int i = 0; i < 5; ++i)
        LogWriteLnBlack(QString::number(i));
    EXPECT_EQ(ShownRows(), 0) << "writing alone does not touch the tree";

    LogUpdateView();
    EXPECT_EQ(ShownRows(), 1);
    EXPECT_TRUE(frame->UpdateLogTimer->isActive());
    EXPECT_EQ(frame->trvMain->cursor().shape(), Qt::WaitCursor);

    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownRows() == 5; }, 5000));
    QTest::qWait(5);
    EXPECT_FALSE(frame->UpdateLogTimer->isActive());
    EXPECT_EQ(frame->trvMain->cursor().shape(), Qt::PointingHandCursor);
    // The texts are the numbers 0 to 4 in the order written, so "4" in the last row shows that the
    // refresh keeps the order.
    EXPECT_EQ(Model()->index(4, 0).data().toString(), QStringLiteral("4"));

    LogWriteLnBlack(QStringLiteral("later"));
    EXPECT_EQ(ShownRows(), 5);
    // Only one entry is waiting, so this call finishes the refresh alone. No event loop runs
    // before the checks, so a timer tick cannot have helped.
    LogUpdateView();
    EXPECT_EQ(ShownRows(), 6);
    EXPECT_FALSE(frame->UpdateLogTimer->isActive()) << "the last entry ends the refresh";
}

TEST_F(FrameMsgLogTest, ChildrenAndRunsOfShownEntriesAppearAtOnce)
{
    LogWriteLnBlue(QStringLiteral("Read setup"));
    ASSERT_TRUE(ShowAll());
    const QModelIndex heading = Model()->index(0, 0);
    // Created after the heading is shown, so the spy counts only the rows inserted from here on.
    QSignalSpy inserted(Model(), &QAbstractItemModel::rowsInserted);

    LogBeginChild();
    LogWriteLnBlack(QStringLiteral("step 1"));
    LogWriteLnBlack(QStringLiteral("step 2"));
    LogEndChild();
    // The result is a further run on the heading, not a row: the text becomes "Read setup OK" and
    // the count of inserted rows stays at 2.
    LogResult(true);

    EXPECT_EQ(inserted.count(), 2);
    ASSERT_EQ(Model()->rowCount(heading), 2);
    EXPECT_EQ(Model()->index(1, 0, heading).data().toString(), QStringLiteral("step 2"));
    EXPECT_EQ(Model()->parent(Model()->index(1, 0, heading)), heading);
    EXPECT_EQ(heading.data().toString(), QStringLiteral("Read setup OK"));
}

TEST_F(FrameMsgLogTest, ClickingARowOpensAndClosesIt)
{
    LogWriteLnBlue(QStringLiteral("group"));
    LogBeginChild();
    LogWriteLnBlack(QStringLiteral("child"));
    LogEndChild();
    ASSERT_TRUE(ShowAll());
    frame->show();
    QTreeView* tree = frame->trvMain;
    const QModelIndex group = Model()->index(0, 0);
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the tree. Opening the group adds rows below it, so the same point hits it again for the
    // second click.
    const QPoint at = tree->visualRect(group).center();
    EXPECT_FALSE(tree->isExpanded(group));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(tree->isExpanded(group));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(tree->isExpanded(group));
}

TEST_F(FrameMsgLogTest, MenuActions)
{
    QStringList texts;
    for (QAction* a : frame->pmnLog->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Level..."), QStringLiteral("-"), QStringLiteral("Save to file"),
                                  QStringLiteral("Load from file"), QStringLiteral("-"), QStringLiteral("Clear")}));

    frame->actLevel3->trigger();
    EXPECT_EQ(LogLevel, 3);
    // The other direction: the level is changed behind the menu's back, and actLogUpdate has to
    // bring the check marks in line with it.
    LogLevel = 2;
    frame->actLogUpdate();
    EXPECT_TRUE(frame->actLevel2->isChecked());
    EXPECT_FALSE(frame->actLevel3->isChecked());

    LogWriteLnRed(QStringLiteral("old"));
    // The old entry goes and three header entries take its place. The test does not call
    // LogUpdateView afterwards, so the action has to start the refresh itself.
    frame->actClear->trigger();
    ASSERT_EQ(LogTopEntries().size(), 3u) << "clear writes the header";
    EXPECT_TRUE(LogTopEntries().back()->Text().startsWith(GetProductName()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownRows() == 3; }, 5000));
}

TEST_F(FrameMsgLogTest, SaveAndLoadThroughTheDialogs)
{
    LogWriteLnBlue(QStringLiteral("heading"));
    LogBeginChild();
    LogHexDump(QByteArray("\x01\x02\x03", 3), true, 0);
    LogEndChild();
    LogResult(false);
    const QString path = folders.DocumentsDir() + QStringLiteral("run.xlg");

    // The answer has to be queued before the call, since SaveToFile asks for the name and writes
    // the file before it returns.
    TestUi().QueueFile(path);
    ASSERT_TRUE(frame->SaveToFile());
    const TFileDialogRequest save = TestUi().Calls().last().File;
    EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::SaveFile);
    EXPECT_EQ(save.Title, QStringLiteral("Save TorvanSuite32xm Log file"));
    EXPECT_EQ(save.Filter, QStringLiteral("Log File (*.xlg)|*.xlg"));
    EXPECT_EQ(save.DefaultExt, QStringLiteral("xlg"));
    // The dialog is to start in UserDataDir, while the queued path lies in the documents folder:
    // the file goes where the answer says.
    EXPECT_EQ(save.InitialDir, UserDataDir);
    EXPECT_EQ(save.FileName, QStringLiteral("Log"));
    EXPECT_TRUE(save.OverwritePrompt);

    // Leaves the header entries in the log, so the single entry found after loading proves that a
    // load replaces the log and does not append to it.
    frame->actClear->trigger();
    TestUi().QueueFile(path);
    ASSERT_TRUE(frame->LoadFromFile());
    const TFileDialogRequest open = TestUi().Calls().last().File;
    EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::OpenFile);
    EXPECT_EQ(open.FileName, QStringLiteral("Log.xlg"));
    EXPECT_EQ(open.Filter, save.Filter);
    EXPECT_EQ(open.InitialDir, UserDataDir);
    EXPECT_TRUE(open.MustExist);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    ASSERT_EQ(LogTopEntries().size(), 1u);
    EXPECT_EQ(LogTopEntries()[0]->Text(), QStringLiteral("heading FAILED"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownRows() == 1; }, 5000));
    const QModelIndex heading = Model()->index(0, 0);
    // The three dumped bytes come back as a child of the heading, so the file keeps the nesting as
    // well as the text.
    EXPECT_EQ(Model()->index(0, 0, heading).data().toString(), QStringLiteral("$[ 01 02 03 ]"));

    // Saved again, the file is the same to the byte.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray first = f.readAll();
    f.close();
    // A second name, so that a save that wrote nothing could not pass by finding the first file
    // still in place.
    const QString again = folders.DocumentsDir() + QStringLiteral("again.xlg");
    TestUi().QueueFile(again);
    ASSERT_TRUE(frame->SaveToFile());
    QFile g(again);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), first);
}

TEST_F(FrameMsgLogTest, CancelledDialogsChangeNothing)
{
    LogWriteLnBlack(QStringLiteral("kept"));
    // No path was queued, which the scripted dialog answers as a cancel.
    EXPECT_FALSE(frame->SaveToFile());
    EXPECT_FALSE(frame->LoadFromFile());
    EXPECT_EQ(LogTopEntries().size(), 1u);
    EXPECT_EQ(ShownRows(), 1) << "a cancelled load still refreshes the view";
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_TRUE(QDir(folders.DocumentsDir()).entryList({QStringLiteral("*.xlg")}).isEmpty());
}

TEST_F(FrameMsgLogTest, AFailedLoadKeepsTheLogAndSaysWhy)
{
    LogWriteLnBlue(QStringLiteral("precious"));
    // Each case pairs a file with words its message must contain. In the first, the middle four
    // bytes FF FF FF 7F, low byte first, are 2147483647, a run count the short file cannot hold;
    // the second ends after two bytes; the third is never created.
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {WriteFile(QStringLiteral("huge.xlg"), QByteArray::fromHex("01000000FFFFFF7F00000000")), "run count 2147483647"},
        {WriteFile(QStringLiteral("cut.xlg"), QByteArray::fromHex("0100")), "damaged"},
        {folders.DocumentsDir() + QStringLiteral("missing.xlg"), "could not be opened"},
    };
    for (const auto& c : cases) {
        // Drops the messages of the case before, so that the count of exactly one holds for each
        // case by itself.
        TestUi().Clear();
        TestUi().QueueFile(c.path);
        EXPECT_FALSE(frame->LoadFromFile());
        ASSERT_EQ(TestUi().MessageTexts().size(), 1);
        const QString text = TestUi().MessageTexts().first();
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.path)) << text.toStdString();
        EXPECT_EQ(TestUi().Calls().last().Type, mtError);
        // A load that emptied the log before it had read the whole file would fail here.
        ASSERT_EQ(LogTopEntries().size(), 1u);
        EXPECT_EQ(LogTopEntries()[0]->Text(), QStringLiteral("precious"));
    }
}

TEST_F(FrameMsgLogTest, AFailedSaveSaysSoAndWritesNothing)
{
    LogWriteLnBlack(QStringLiteral("x"));
    // The folders in this path do not exist, and saving must report that instead of creating them.
    const QString path = folders.DocumentsDir() + QStringLiteral("no/such/folder/Log.xlg");
    TestUi().QueueFile(path);
    EXPECT_FALSE(frame->SaveToFile());
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().contains(path));
    EXPECT_FALSE(QFile::exists(path));
}

// Pixels of about this colour in the row's rectangle.
int CountColour(const QImage& img, const QRect& r, QRgb colour)
{
    int n = 0;
    // QRect's bottom() and right() are the last pixels inside, hence the <=. Only x is clamped to
    // the image, as callers widen the rectangle far beyond it; the row itself must lie within the
    // image's height.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) {
            const QRgb p = img.pixel(x, y);
            // The tolerance takes in the softened edges of letters yet keeps the log's colours
            // apart: for navy, blue 128, it accepts blue values from 89 to 167, so pure blue at
            // 255 is not counted.
            if (std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40
                && std::abs(qBlue(p) - qBlue(colour)) < 40)
                ++n;
        }
    return n;
}

// The first column that is not the row background.
int FirstInk(const QImage& img, const QRect& r)
{
    // Goes column by column, so the first hit is the leftmost one. The search runs to the edge of
    // the image, past the right side of r.
    for (int x = std::max(0, r.left()); x < img.width(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (img.pixel(x, y) != QColor::fromRgba(0xFFFFFFF0).rgb())
                return x;
    return -1;
}

// Also the picture of the page: with TORVAN_LOG_SCREENSHOT naming a png
// file, the rendered page is written there (see scripts/screenshot-log.sh).
TEST_F(FrameMsgLogTest, PaintsColouredRunsAndNesting)
{
    LogWriteHeader();
    LogWriteLnBlue(QStringLiteral("Connect to Interface/Device:"));
    LogBeginChild();
    // Written without a line end, so the dump that follows joins it in one row, with the navy
    // brackets looked for later.
    LogWriteBlack(QStringLiteral("Send:"));
    LogHexDump(QByteArray::fromHex("2F3A0000"), true, 0);
    LogWriteBlack(QStringLiteral("Received:"));
    LogHexDump(QByteArray::fromHex("2E3A00000030"), true, 0);
    LogWriteMaroon(QStringLiteral("Time elapsed (ms): "));
    LogWriteLnNavy(QStringLiteral("12"));
    LogEndChild();
    LogResult(true);
    LogWriteLnBlue(QStringLiteral("Write setup ESC#2"));
    LogBeginChild();
    // The second array is checked against the first: byte four is FF where 04 was expected, and
    // byte five is absent and shown as NA, which gives "01  02  03  FF  NA ".
    LogVerifyDump(QByteArray::fromHex("0102030405"), QByteArray::fromHex("010203FF"), true, true);
    LogEndChild();
    LogResult(false);
    LogWriteLnPurple(QStringLiteral("Operation aborted"));
    LogWriteLnBlack(QStringLiteral("top level row"));
    ASSERT_TRUE(ShowAll());

    frame->resize(720, 420);
    frame->show();
    QTreeView* tree = frame->trvMain;
    // Rows under a closed parent are not painted and have an empty visualRect, so everything is
    // opened before the picture is taken and rows are measured.
    tree->expandAll();
    QTest::qWait(20);
    // Grabs the viewport alone, so that the rectangles from visualRect match the pixels of the
    // image.
    const QImage img = tree->viewport()->grab().toImage();

    // The header fills rows 0 to 2, which puts this heading at 3, the write at 4, the aborted line
    // at 5 and the plain row at 6.
    const QModelIndex connect = Model()->index(3, 0);
    const QModelIndex send = Model()->index(0, 0, connect);
    const QModelIndex write = Model()->index(4, 0);
    const QModelIndex verified = Model()->index(0, 0, Model()->index(1, 0, write));
    const QModelIndex plain = Model()->index(6, 0);
    ASSERT_EQ(connect.data().toString(), QStringLiteral("Connect to Interface/Device: OK"));
    ASSERT_EQ(verified.data().toString(), QStringLiteral("01  02  03  FF  NA "));

    // visualRect starts at the item's indentation; widening it by 2000 each way covers the whole
    // row, and CountColour cuts it back to the image.
    const QRect connectRow = tree->visualRect(connect).adjusted(-2000, 0, 2000, 0);
    EXPECT_GT(CountColour(img, connectRow, qRgb(0, 0, 255)), 20) << "blue heading";
    EXPECT_GT(CountColour(img, connectRow, qRgb(0, 128, 0)), 5) << "green OK";
    const QRect writeRow = tree->visualRect(write).adjusted(-2000, 0, 2000, 0);
    EXPECT_GT(CountColour(img, writeRow, qRgb(255, 0, 0)), 5) << "red FAILED";
    const QRect sendRow = tree->visualRect(send).adjusted(-2000, 0, 2000, 0);
    EXPECT_GT(CountColour(img, sendRow, qRgb(0, 0, 128)), 5) << "navy brackets";
    const QRect naRow = tree->visualRect(verified).adjusted(-2000, 0, 2000, 0);
    EXPECT_GT(CountColour(img, naRow, qRgb(255, 0, 0)), 5) << "red NA and differing byte";

    // Leaf rows: each level starts one indentation further right.
    const int level1 = FirstInk(img, tree->visualRect(plain).adjusted(-2000, 0, 0, 0));
    const int level2 = FirstInk(img, sendRow);
    const int level3 = FirstInk(img, naRow);
    // The rows begin with different letters, whose ink starts at slightly different distances from
    // the text's edge, so three pixels of play are allowed.
    EXPECT_GE(level2 - level1, tree->indentation() - 3);
    EXPECT_LE(level2 - level1, tree->indentation() + 3);
    EXPECT_GE(level3 - level2, tree->indentation() - 3);

    const QString shot = qEnvironmentVariable("TORVAN_LOG_SCREENSHOT");
    if (!shot.isEmpty()) {
        QString error;
        EXPECT_TRUE(WriteScreenshotFile(frame.get(), shot, &error)) << error.toStdString();
    }
}

} // namespace
