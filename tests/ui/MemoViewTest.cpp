// The memory view driven through its real widgets, headless.

#include "FrameMemoView.h"

#include "FormModalDlg.h"
#include "MainIniStorage.h"
#include "PeerProcess.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/DialogTestDriver.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Colour() returns rgba() values with the alpha byte included, so each constant starts with FF.
// Left-hand bytes are expected in green, right-hand bytes in blue and differing bytes in red.
constexpr QRgb Green = 0xFF008000;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Red = 0xFFFF0000;

// Code with erased stretches, control characters and text in it.
QByteArray FirmwareLike(int size, quint32 seed = 12345)
{
    // Everything starts as 0xFF and only two of every three 200-byte stretches are overwritten, so
    // bytes 400 to 599 and 1000 to 1199 stay erased. The size must be at least 1, because the
    // first and last bytes are written without a check.
    QByteArray b(size, char(0xFF));
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        // The multiplication wraps at 32 bits. The generator steps for erased bytes too, so a byte
        // depends only on the seed and its index: two images with the same seed but different
        // sizes agree, except at the last byte of the shorter one.
        x = x * 1664525u + 1013904223u;
        if ((i / 200) % 3 != 2)
            b[i] = char(x >> 24);
    }
    // Both ends are never 0xFF. A HEX file that skips 0xFF runs therefore still covers the first
    // and last address, and a read-back has the full length; an erased run at either end would be
    // lost.
    b[0] = 0x02;
    b[size - 1] = 0x5A;
    return b;
}

// A file that cannot be opened reads as empty, so comparing the result with a non-empty image also
// fails when the file was never written.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the display text from the model rather than from painted pixels, so the view need not be
// shown. Column 0 is the offset, 1 to 16 the bytes and 17 the ASCII text; a compare adds the right
// image's bytes as columns 18 to 33.
QString Cell(const TfraMemoView& f, int row, int col)
{
    return f.sgdMemo->model()->index(row, col).data().toString();
}

// A cell without a colour for the role gives 0, which is fully transparent and so equals none of
// the opaque colours the tests expect.
QRgb Colour(const TfraMemoView& f, int row, int col, int role)
{
    const QVariant v = f.sgdMemo->model()->index(row, col).data(role);
    return v.isValid() ? v.value<QColor>().rgba() : 0;
}

// The list is as long as the model has columns, so comparing it with a fixed list checks the
// column count as well.
QStringList Row(const TfraMemoView& f, int row)
{
    QStringList cells;
    for (int col = 0; col < f.sgdMemo->model()->columnCount(); ++col)
        cells << Cell(f, row, col);
    return cells;
}

QStringList Headers(const TfraMemoView& f)
{
    QStringList h;
    for (int col = 0; col < f.sgdMemo->model()->columnCount(); ++col)
        h << f.sgdMemo->model()->headerData(col, Qt::Horizontal).toString();
    return h;
}

// Two upper-case hex digits for each column, 00 to 0F: 10 is formatted as "0a" and then raised to
// "0A".
QStringList ByteHeaders()
{
    QStringList h;
    for (int i = 0; i < 16; ++i)
        h << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    return h;
}

class MemoViewTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its main ini.
    void SetUp() override { ASSERT_TRUE(OpenMainIni()); }
    // No event loop runs between tests, so objects given to deleteLater() would otherwise live on
    // into the next test. The locals of the test body are already gone at this point, while
    // FFolders still exists.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Plain concatenation: it relies on DocumentsDir() ending in a separator.
    QString Path(const QString& name) const { return FFolders.DocumentsDir() + name; }

    TTestFolders FFolders;
};

TEST_F(MemoViewTest, SingleViewShowsEveryRowOfA64KiBImageWithAsciiAndHidesFFOnRequest)
{
    QByteArray image = FirmwareLike(0x10000);
    // The row mixes printable text, a space, control characters (00, 1F, 0A) and four 0xFF bytes,
    // so one row covers each way a byte can appear in the ASCII column.
    const QByteArray row = QByteArray::fromHex("54 00 1F FF 41 7E 20 FF 45 53 43 0A FF FF 33 32");
    image.replace(0x7C20, 16, row);
    TfraMemoView f;
    f.SetMemA(image);
    f.SetStartAddress(0x1000);
    ASSERT_TRUE(f.ShowMem());

    EXPECT_FALSE(f.CompareMode());
    // The view is never shown in this test, so isVisible() would be false for any child widget.
    // isVisibleTo() asks whether the panel would appear if the view did.
    EXPECT_FALSE(f.pnlMemoViewTop->isVisibleTo(&f));
    EXPECT_TRUE(f.actHideShowFF->isVisible());
    EXPECT_TRUE(f.actHideShowFF->isChecked());
    EXPECT_EQ(Headers(f), QStringList{QStringLiteral("Offset")} + ByteHeaders() + QStringList{QStringLiteral("ASCII")});
    // A multiple of 16 bytes leaves one empty last row.
    ASSERT_EQ(f.sgdMemo->model()->rowCount(), 4097);
    // Offsets include the start address: row 4095 begins at 0x1000 + 0xFFF0 = 0x10FF0, and the
    // empty row after it at 0x11000.
    EXPECT_EQ(Cell(f, 0, 0), QStringLiteral("0x1000"));
    EXPECT_EQ(Cell(f, 0, 1), QStringLiteral("02"));
    EXPECT_EQ(Cell(f, 4095, 0), QStringLiteral("0x10FF0"));
    EXPECT_EQ(Cell(f, 4095, 16), QStringLiteral("5A"));
    EXPECT_EQ(Row(f, 4096), QStringList{QStringLiteral("0x11000")} + QStringList(17, QString()));

    // 0x7C20 / 16 is row 1986, and its offset reads 0x7C20 + 0x1000 = 0x8C20. Hidden 0xFF bytes
    // leave their hex cells empty and are dropped from the ASCII text, while control characters
    // become spaces, so 16 bytes give the 12 characters "T  A~ ESC 32".
    const int r = 0x7C20 / 16;
    const QString t = QStringLiteral("T");
    EXPECT_EQ(Row(f, r), (QStringList{QStringLiteral("0x8C20"), "54", "00", "1F", "", "41", "7E", "20", "", "45", "53",
                                      "43", "0A", "", "", "33", "32", QStringLiteral("T  A~ ESC 32")}));

    // Unticked, every 0xFF shows and takes its place in the ASCII text.
    f.actHideShowFF->trigger();
    EXPECT_FALSE(f.actHideShowFF->isChecked());
    EXPECT_EQ(Row(f, r), (QStringList{QStringLiteral("0x8C20"), "54", "00", "1F", "FF", "41", "7E", "20", "FF", "45",
                                      "53", "43", "0A", "FF", "FF", "33", "32",
                                      QStringLiteral("T  \u00FFA~ \u00FFESC \u00FF\u00FF32")}));
    // Ticking the action again must hide the bytes again; the colour checks below then run with
    // the 0xFF cells empty.
    f.actHideShowFF->trigger();
    EXPECT_EQ(Cell(f, r, 4), QString());

    // Cell look: grey offsets, yellow fixed-pitch ASCII, green bytes, all centred.
    EXPECT_EQ(Colour(f, r, 0, Qt::BackgroundRole), 0xFFD3D3D3u);
    EXPECT_EQ(Colour(f, r, 17, Qt::BackgroundRole), 0xFFFFFFE0u);
    // Fixed pitch as drawn: some monospaced fonts (Noto Sans Mono) do not say so in their tables.
    const QFontMetrics ascii(f.sgdMemo->model()->index(r, 17).data(Qt::FontRole).value<QFont>());
    EXPECT_EQ(ascii.horizontalAdvance(QLatin1Char('i')), ascii.horizontalAdvance(QLatin1Char('W')));
    // Columns 4, 8, 13 and 14 hold hidden 0xFF bytes here and must still report green.
    for (int col = 1; col <= 16; ++col)
        EXPECT_EQ(Colour(f, r, col, Qt::ForegroundRole), Green) << col;
    EXPECT_EQ(f.sgdMemo->model()->index(r, 5).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::Alignment(Qt::AlignCenter));
}

TEST_F(MemoViewTest, AnOddLengthFillsItsLastRowPartly)
{
    TfraMemoView f;
    // These 18 bytes fill one row and leave two for the next, and no empty row follows. Both
    // leftover bytes, 10 and 11, are control characters, so the ASCII text is two spaces. With no
    // start address set, the second row is at 0x0010.
    f.SetMemA(QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011"));
    ASSERT_TRUE(f.ShowMem());
    ASSERT_EQ(f.sgdMemo->model()->rowCount(), 2);
    EXPECT_EQ(Row(f, 1), QStringList({"0x0010", "10", "11"}) + QStringList(14, QString()) + QStringList{"  "});
    // Nothing to show: no view.
    TfraMemoView empty;
    EXPECT_FALSE(empty.ShowMem());
    // No modal handler is set up here, so the call has to come back on its own with mrNone.
    EXPECT_EQ(ShowMemoView(nullptr, QByteArray()), int(mrNone));
}

// Hosted as the program shows it: the compare view lists exactly the blocks
// that differ, in red, under the caption that says so; OK ends the dialog.
TEST_F(MemoViewTest, CompareListsExactlyTheDifferingBlocksInRed)
{
    const QByteArray a = FirmwareLike(0x10000);
    QByteArray b = a;
    // Inverting a byte always changes it. The changes touch the first and the last block, and both
    // the first and last byte of block 0x7C00, so a block boundary that is off by one would show.
    b[0x0005] = char(~a[0x0005]);
    b[0x7C00] = char(~a[0x7C00]);
    b[0x7C0F] = char(~a[0x7C0F]);
    b[0xFFF0] = char(~a[0xFFF0]);

    // ShowMemoView blocks until its dialog ends, so the handler copies what it sees into this
    // struct and the checks run afterwards. The defaults differ from the expected values, so a
    // handler that never ran fails the test.
    struct TSeen {
        QString Caption;
        int Width = 0;
        bool TopShown = false;
        bool HideFFShown = true;
        QStringList Headers;
        QStringList Offsets;
        QList<int> RedColumns;
        QRgb LeftColour = 0, RightColour = 0;
        QString Ascii;
        QString ScreenshotName;
    } seen;
    TestUi().QueueFile(std::nullopt); // the screenshot's save dialog
    OnNextModal([&](QWidget* modal) {
        auto* f = modal->findChild<TfraMemoView*>();
        ASSERT_NE(f, nullptr);
        seen.Caption = modal->windowTitle();
        seen.Width = modal->width();
        seen.TopShown = f->pnlMemoViewTop->isVisible();
        seen.HideFFShown = f->actHideShowFF->isVisible();
        seen.Headers = Headers(*f);
        for (int row = 0; row < f->sgdMemo->model()->rowCount(); ++row)
            seen.Offsets << Cell(*f, row, 0);
        // Row 1 is the second block listed, 0x7C00. Column 17 is the ASCII text and is left out.
        // Left byte i sits in column 1 + i and right byte i in column 18 + i, so bytes 0 and F
        // give 1, 16, 18 and 33.
        for (int col = 1; col < 34; ++col)
            if (col != 17 && Colour(*f, 1, col, Qt::ForegroundRole) == Red)
                seen.RedColumns << col;
        // Columns 2 and 19 are byte 1 of the block on the left and on the right. It is equal in
        // both images, so each side shows its normal colour.
        seen.LeftColour = Colour(*f, 1, 2, Qt::ForegroundRole);
        seen.RightColour = Colour(*f, 1, 19, Qt::ForegroundRole);
        seen.Ascii = Cell(*f, 1, 17);
        QTest::mouseClick(f->bntSaveScreenshot, Qt::LeftButton);
        // The scripted UI records each request, and the name proposed for the screenshot is taken
        // from the save dialog's record.
        for (const TUiCall& c : TestUi().Calls())
            if (c.kind == TUiCall::SaveFile)
                seen.ScreenshotName = c.File.FileName;
        // This comes last because it ends the dialog and lets ShowMemoView return mrOk.
        ClickButton(modal, QStringLiteral("OK"));
    });
    EXPECT_EQ(ShowMemoView(nullptr, a, b), int(mrOk));

    EXPECT_EQ(seen.Caption, QStringLiteral("Differences as shown in red..."));
    EXPECT_EQ(seen.Width, 1400);
    EXPECT_TRUE(seen.TopShown);
    EXPECT_FALSE(seen.HideFFShown);
    EXPECT_EQ(seen.Headers, QStringList{QStringLiteral("Offset")} + ByteHeaders() +
                                QStringList{QStringLiteral("            ASCII")} + ByteHeaders());
    EXPECT_EQ(seen.Offsets, (QStringList{"0x0000", "0x7C00", "0xFFF0"}));
    // Row 0x7C00: bytes 0 and F differ, on both sides.
    EXPECT_EQ(seen.RedColumns, (QList<int>{1, 16, 18, 33}));
    EXPECT_EQ(seen.LeftColour, Green);
    EXPECT_EQ(seen.RightColour, Blue);
    // The ASCII column belongs to the left image, so the expected text is built from a. 0x7C00 is
    // 31744 and 31744 / 200 = 158, with 158 % 3 = 2, so the block lies in an erased stretch: the
    // text is sixteen 0xFF characters, which shows that a compare does not drop them.
    QString ascii;
    for (int i = 0; i < 16; ++i)
        ascii += quint8(a[0x7C00 + i]) < 32 ? QChar(u' ') : QChar(char16_t(quint8(a[0x7C00 + i])));
    EXPECT_EQ(seen.Ascii, ascii);
    EXPECT_EQ(seen.ScreenshotName, QStringLiteral("Memory_View"));
}

TEST_F(MemoViewTest, EqualImagesSayNoDifferencesFound)
{
    const QByteArray a = FirmwareLike(0x800);
    // The longer image's erased tail counts as equal.
    for (const QByteArray& b : {a, QByteArray(a + QByteArray(0x100, char(0xFF)))}) {
        // Fresh variables for each pass, so a result from the first pair cannot pass for one from
        // the second; rows starts at -1, a count no model gives.
        QString caption;
        QStringList row;
        int rows = -1;
        OnNextModal([&](QWidget* modal) {
            auto* f = modal->findChild<TfraMemoView*>();
            ASSERT_NE(f, nullptr);
            caption = modal->windowTitle();
            rows = f->sgdMemo->model()->rowCount();
            row = Row(*f, 0);
            // Closes the dialog without OK; its result is not looked at here.
            modal->close();
        });
        ShowMemoView(nullptr, a, b);
        EXPECT_EQ(caption, QStringLiteral("No differences found"));
        EXPECT_EQ(rows, 1);
        // One blank row remains when nothing differs. Its 34 cells are the offset, 16 left bytes,
        // the ASCII text and 16 right bytes.
        EXPECT_EQ(row, QStringList(34, QString()));
    }
}

// The shorter image is compared as if filled with 0xFF, but neither image
// changes: a save after the compare writes what was there.
TEST_F(MemoViewTest, ImagesOfDifferentLengthsCompareAsPaddedAndStayAsTheyWere)
{
    // The left image has 21 bytes (0x00 to 0x14) and the right one 21 + 3 + 40 = 64. Past the left
    // end only byte 0x17 is not 0xFF, so blocks 0x20 and 0x30 count as equal and block 0x10 is the
    // only row.
    const QByteArray a = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F1011121314");
    const QByteArray b = QByteArray(a + QByteArray::fromHex("FFFF12") + QByteArray(40, char(0xFF)));
    TfraMemoView f;
    f.SetMemA(a);
    f.SetMemB(b);
    ASSERT_TRUE(f.ShowMem());
    ASSERT_TRUE(f.CompareMode());
    ASSERT_EQ(f.sgdMemo->model()->rowCount(), 1);
    const QStringList row = Row(f, 0);
    EXPECT_EQ(row[0], QStringLiteral("0x0010"));
    // Byte 0x17 is past the end of the left image: shown as FF, and in red
    // beside the right image's 12; the bytes before it match.
    EXPECT_EQ(row[8], QStringLiteral("FF"));
    EXPECT_EQ(row[17 + 8], QStringLiteral("12"));
    // Column 8 is byte 0x17. Column 7 is byte 0x16, also past the left end but 0xFF on both sides,
    // so it stays green.
    EXPECT_EQ(Colour(f, 0, 8, Qt::ForegroundRole), Red);
    EXPECT_EQ(Colour(f, 0, 7, Qt::ForegroundRole), Green);
    EXPECT_EQ(f.MemA(), a);
    EXPECT_EQ(f.MemB(), b);

    // One file name is asked for and two files are written, the left image with "l_" before the
    // name and the right one with "r_". The left file must have 21 bytes, with no padding.
    TestUi().QueueFile(Path(QStringLiteral("cmp.bin")));
    f.btnSaveToBinaryFile->click();
    EXPECT_EQ(ReadAll(Path(QStringLiteral("l_cmp.bin"))), a);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("r_cmp.bin"))), b);
}

// The hint of the cell under the pointer.
TEST_F(MemoViewTest, TheHintTellsTheByteUnderThePointer)
{
    TfraMemoView f;
    // Exactly 16 bytes, so a second, empty row follows; the check on row 1 below points at it.
    f.SetMemA(QByteArray::fromHex("41FF7E00") + QByteArray(12, char(0x20)));
    // The table needs a layout before visualRect() can give a cell's real place.
    f.show();
    const auto hintAt = [&](int row, int col) {
        const QRect r = f.sgdMemo->visualRect(f.sgdMemo->model()->index(row, col));
        // The move goes straight to the viewport, where an item view receives its mouse events.
        // sendEvent() returns after the event is handled, so the tooltip can be read at once.
        QMouseEvent move(QEvent::MouseMove, r.center(), f.sgdMemo->viewport()->mapToGlobal(r.center()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.sgdMemo->viewport(), &move);
        return f.sgdMemo->toolTip();
    };
    const QString compareHint = QStringLiteral("Left = ESC (green) - Right = Original (blue)");

    ASSERT_TRUE(f.ShowMem());
    // The hint gives hex, decimal and character: $41 is 4 * 16 + 1 = 65, which is "A".
    EXPECT_EQ(hintAt(0, 1), QStringLiteral("$41 = #65 = \"A\""));
    EXPECT_EQ(hintAt(0, 3), QStringLiteral("$7E = #126 = \"~\""));
    EXPECT_EQ(hintAt(0, 2), QString()); // a hidden 0xFF
    EXPECT_EQ(hintAt(0, 0), QString()); // the offset is no byte
    EXPECT_EQ(hintAt(1, 1), QString());

    // A single byte is enough to switch to the compare view. There 0xFF bytes are not hidden, so
    // column 2, which had no hint before, now has one, and the offset column explains the colours.
    f.SetMemB(QByteArray::fromHex("42"));
    ASSERT_TRUE(f.ShowMem());
    EXPECT_EQ(hintAt(0, 2), QStringLiteral("$FF = #255 = \"\u00FF\""));
    EXPECT_EQ(hintAt(0, 18), QStringLiteral("$42 = #66 = \"B\""));
    EXPECT_EQ(hintAt(0, 0), compareHint);
}

// Binary saves force ".bin", open in the firmware folder and remember the
// folder chosen.
TEST_F(MemoViewTest, SavesBinaryFiles)
{
    const QByteArray image = FirmwareLike(0x10000);
    TfraMemoView f;
    f.SetMemA(image);
    ASSERT_TRUE(f.ShowMem());
    // Read before the first save, because each save replaces this setting with the folder chosen.
    const QString firmwareDir = MainIni->FlashTorvanDir();
    for (const char* chosen : {"dump.bin", "dump.txt", "dump"}) {
        // Clears the recorded calls so that the count and first() below concern this round only.
        // The file is removed for the same reason: all three names end up as dump.bin, and an
        // older copy would hide a save that wrote nothing.
        TestUi().Clear();
        QFile::remove(Path(QStringLiteral("dump.bin")));
        TestUi().QueueFile(Path(QLatin1String(chosen)));
        f.btnSaveToBinaryFile->click();
        EXPECT_EQ(ReadAll(Path(QStringLiteral("dump.bin"))), image) << chosen;
        ASSERT_EQ(TestUi().Calls().size(), 1);
        const TFileDialogRequest& req = TestUi().Calls().first().File;
        EXPECT_EQ(req.FileName, QStringLiteral("*.bin"));
        EXPECT_EQ(req.Filter, QStringLiteral("Binary file (*.bin)|*.bin"));
        // The first round opens in the folder set before; later rounds open in the folder the
        // first one chose. The std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(req.InitialDir, chosen == std::string("dump.bin") ? firmwareDir : FFolders.DocumentsDir());
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("dump.txt"))));
    EXPECT_EQ(MainIni->FlashTorvanDir(), FFolders.DocumentsDir());

    // Cancelled: nothing written, nothing asked.
    TestUi().Clear();
    TestUi().QueueFile(std::nullopt);
    f.btnSaveToBinaryFile->click();
    EXPECT_EQ(TestUi().Calls().size(), 1);
}

// objcopy reads our HEX files back to the same bytes at the same address,
// with and without the 0xFF runs.
TEST_F(MemoViewTest, SavesIntelHexThatObjcopyReadsBackToTheSameBytes)
{
    // The sizes and addresses cover a full 64 KiB, a start address that does not fit the 16-bit
    // address of a HEX record, and a length that is no multiple of 16 (0x1234 = 291 * 16 + 4).
    struct {
        int Size;
        int Start;
        bool SkipFF;
    } const cases[] = {
        {0x10000, 0, false},
        {0x10000, 0, true},
        {0x7C00, 0x08000000, true},
        {0x1234, 0x1000, false},
    };
    const QString bin = Path(QStringLiteral("peer.bin"));
    for (const auto& c : cases) {
        // The seed comes from size and address, so the first two cases save the same image and
        // differ only in the answer about 0xFF.
        const QByteArray image = FirmwareLike(c.Size, quint32(c.Size + c.Start));
        TfraMemoView f;
        f.SetMemA(image);
        f.SetStartAddress(c.Start);
        ASSERT_TRUE(f.ShowMem());
        TestUi().Clear();
        TestUi().QueueFile(Path(QStringLiteral("image.hex")));
        TestUi().QueueAnswer(c.SkipFF ? mrYes : mrNo);
        f.btnSaveToHexFile->click();
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Skip 0xFF bytes?")});

        // The gap fill restores the skipped runs between records as 0xFF. A binary output starts
        // at the lowest address in the file and does not record it, so the start address needs the
        // separate check with objdump below.
        const TPeerResult r = RunPeer(QStringLiteral("objcopy"), {"-I", "ihex", "-O", "binary", "--gap-fill", "0xff",
                                                                  Path(QStringLiteral("image.hex")), bin});
        ASSERT_TRUE(r.Found) << "objcopy is missing: run scripts/install-deps.sh";
        ASSERT_TRUE(r.Ok()) << r.Err.constData();
        EXPECT_EQ(ReadAll(bin), image) << c.Size << " at " << c.Start;
        const TPeerResult sections = RunPeer(QStringLiteral("objdump"), {"-h", Path(QStringLiteral("image.hex"))});
        // In the section table the name is followed by the size and then the address. The pattern
        // steps over the size and captures the address of the first section.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\.sec1\\s+[0-9a-f]+\\s+([0-9a-f]+)"))
                                              .match(QString::fromLatin1(sections.Out));
        ASSERT_TRUE(m.hasMatch()) << sections.Out.constData();
        EXPECT_EQ(m.captured(1).toUInt(nullptr, 16), quint32(c.Start));
        // The record count tells whether the 0xFF runs were skipped.
        const int lines = int(ReadAll(Path(QStringLiteral("image.hex"))).count('\n'));
        // With 0x10000 bytes the limit is 65536 / 16 = 4096 lines: a file that keeps everything
        // must reach it, and one that skips the erased third must stay below it.
        EXPECT_EQ(lines < c.Size / 16, c.SkipFF) << lines;
    }
}

TEST_F(MemoViewTest, HexSavesKeepEepAndHexAndForceHexOtherwise)
{
    TfraMemoView f;
    f.SetMemA(FirmwareLike(0x100));
    ASSERT_TRUE(f.ShowMem());
    // The extensions .hex and .eep are kept in the case they were typed; any other is replaced,
    // and a missing one is added.
    struct {
        const char* Chosen;
        const char* Written;
    } const cases[] = {
        {"a.hex", "a.hex"}, {"b.eep", "b.eep"}, {"c.EEP", "c.EEP"}, {"d.bin", "d.hex"}, {"e", "e.hex"},
    };
    for (const auto& c : cases) {
        TestUi().Clear();
        TestUi().QueueFile(Path(QLatin1String(c.Chosen)));
        TestUi().QueueAnswer(mrNo);
        f.btnSaveToHexFile->click();
        EXPECT_TRUE(QFile::exists(Path(QLatin1String(c.Written)))) << c.Chosen;
        // The file dialog is the first call recorded, ahead of the question about 0xFF bytes.
        // Unlike the binary save, the proposed name includes the folder.
        const TFileDialogRequest& req = TestUi().Calls().first().File;
        EXPECT_EQ(req.Filter, QStringLiteral("Hex file (*.hex)|*.hex"));
        EXPECT_EQ(req.FileName, req.InitialDir + QStringLiteral("*.hex"));
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("d.bin"))));
}

// After a compare both original images are written, each after its own question.
TEST_F(MemoViewTest, HexSaveAfterACompareWritesBothOriginalImages)
{
    // The lengths differ on purpose. With the answer No for the left image, padding to the right
    // one's 0x500 bytes would end up in the file and make the read-back too long.
    const QByteArray a = FirmwareLike(0x400, 1);
    const QByteArray b = FirmwareLike(0x500, 2);
    TfraMemoView f;
    f.SetMemA(a);
    f.SetMemB(b);
    f.SetStartAddress(0x2000);
    ASSERT_TRUE(f.ShowMem());
    TestUi().QueueFile(Path(QStringLiteral("cmp.hex")));
    // Answers are used in the order queued: No applies to the left image, Yes to the right one,
    // whose erased stretches then come back through the gap fill.
    TestUi().QueueAnswer(mrNo);
    TestUi().QueueAnswer(mrYes);
    f.btnSaveToHexFile->click();
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Skip 0xFF bytes?"), QStringLiteral("Skip 0xFF bytes?")}));
    for (const auto& [name, image] : {std::pair{"l_cmp.hex", a}, std::pair{"r_cmp.hex", b}}) {
        const QString bin = Path(QStringLiteral("peer.bin"));
        const TPeerResult r =
            RunPeer(QStringLiteral("objcopy"), {"-I", "ihex", "-O", "binary", "--gap-fill", "0xff", Path(QLatin1String(name)), bin});
        ASSERT_TRUE(r.Ok()) << name << r.Err.constData();
        EXPECT_EQ(ReadAll(bin), image) << name;
    }
}

// A save that fails says so and leaves no file behind.
TEST_F(MemoViewTest, AFailedSaveSaysSo)
{
    // This folder is never created, so any file opened for writing in it fails.
    const QString missingDir = Path(QStringLiteral("no-such-folder/"));
    struct {
        const char* Name;
        QByteArray Image;
        // Empty for a single view. A non-empty image makes it a compare, whose files carry the
        // "l_" and "r_" prefixes.
        QByteArray MemB;
        // A pointer to member, so each case names the button to press on a view that is created
        // later, in the loop.
        QPushButton* TfraMemoView::*Button;
        QString Chosen;
        QString Expected; // start of the error text
        QStringList Absent;
    } const cases[] = {
        {"binary, folder missing", FirmwareLike(0x100), {}, &TfraMemoView::btnSaveToBinaryFile,
         missingDir + "x.bin", "Cannot create file \"" + missingDir + "x.bin\".", {missingDir + "x.bin"}},
        {"hex, folder missing", FirmwareLike(0x100), {}, &TfraMemoView::btnSaveToHexFile,
         missingDir + "x.hex", "Cannot create file \"" + missingDir + "x.hex\".", {missingDir + "x.hex"}},
        {"compare, folder missing: the left file fails, the right is not tried", FirmwareLike(0x100),
         FirmwareLike(0x80), &TfraMemoView::btnSaveToBinaryFile, missingDir + "x.bin",
         "Cannot create file \"" + missingDir + "l_x.bin\".", {missingDir + "l_x.bin", missingDir + "r_x.bin"}},
        {"hex, only 0xFF and skipped", QByteArray(0x100, char(0xFF)), {}, &TfraMemoView::btnSaveToHexFile,
         Path(QStringLiteral("erased.hex")), "File \"" + Path(QStringLiteral("erased.hex")) + "\" not written",
         {Path(QStringLiteral("erased.hex"))}},
    };
    for (const auto& c : cases) {
        TfraMemoView f;
        f.SetMemA(c.Image);
        f.SetMemB(c.MemB);
        ASSERT_TRUE(f.ShowMem());
        TestUi().Clear();
        TestUi().QueueFile(c.Chosen);
        // Only HEX saves ask this question. In the last case Yes removes all 0x100 bytes, which
        // leaves no data to write.
        TestUi().QueueAnswer(mrYes);
        (f.*c.Button)->click();
        // A HEX save may have asked about 0xFF first, so the error is looked for in the last
        // message.
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_FALSE(texts.isEmpty()) << c.Name;
        EXPECT_TRUE(texts.last().startsWith(c.Expected)) << c.Name << ": " << texts.last().toStdString();
        for (const QString& p : c.Absent)
            EXPECT_FALSE(QFile::exists(p)) << c.Name << ": " << p.toStdString();
    }
}

} // namespace
