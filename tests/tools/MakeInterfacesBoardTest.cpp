// The Make Interfaces page flashing simulated Arduino boards: simavr runs
// Debian's Arduino bootloaders (optiboot on the Uno, the STK500 version 2
// bootloader on the Mega 2560) behind a pseudo-terminal.

#include "MakeInterfacesTestRig.h"

#include "StopWatch.h"

namespace {

const QString Uno = QStringLiteral("Uno w/ ATmega328");
const QString Mega2560 = QStringLiteral("Mega 2560 or Mega ADK w/ ATmega2560");

// Rows of the log: "text" for top entries, "  text" for their children.
QStringList LogText()
{
    QStringList rows;
    for (const auto& e : LogTopEntries()) {
        rows << e->Text();
        for (int i = 0; i < e->Count(); ++i)
            rows << QStringLiteral("  ") + e->Items(i)->Text();
    }
    return rows;
}

// Every row of the log at any depth, one per line.
void AddRows(const TColTreeViewItem* e, QString& out)
{
    out += e->Text() + QLatin1Char('\n');
    for (int i = 0; i < e->Count(); ++i)
        AddRows(e->Items(i), out);
}
QString AllLogText()
{
    QString out;
    for (const auto& e : LogTopEntries())
        AddRows(e.get(), out);
    return out;
}

class MakeInterfacesBoard : public MakeInterfacesRig {
protected:
    void StartBoard(const TAvrBoard& board)
    {
        QString error;
        ASSERT_TRUE(FBoard.Start(board, &error)) << error.toStdString();
        EnterPageWithPort(FBoard.PortPath());
    }
    // The reset button stands in for the DTR pulse, which a pty lacks: the
    // bootloader waits about a second, long enough for the click's question
    // and the client's own reset pause.
    void ClickWithReset(int answer = mrYes)
    {
        TestUi().QueueAnswer(answer);
        FBoard.PressReset();
        FPage->btnMakeArduinoInterface->click();
    }

    TAvrSimBoard FBoard;
};

struct TFlashCase {
    const char* Name;
    TAvrBoard Board;
    QString Row;
    bool OneWire;
    QString File;
    QString Protocol;
    QString Advice;
};
void PrintTo(const TFlashCase& c, std::ostream* os)
{
    *os << c.Name;
}

class MakeInterfacesFlash : public MakeInterfacesBoard, public ::testing::WithParamInterface<TFlashCase> {};

TEST_P(MakeInterfacesFlash, BoardHoldsTheFileAfterwards)
{
    const TFlashCase& c = GetParam();
    // An odd length: the last page is padded, the file's bytes all land.
    const QByteArray image = RandomImage(5001, 21);
    WriteHex((c.OneWire ? Arduino1WireDir : Arduino4wifDir) + c.File, image);
    StartBoard(c.Board);
    c.OneWire ? ChooseOneWire() : ChooseFourWay();
    ChooseBoard(c.Row);
    ASSERT_EQ(FileChoices(), QStringList{c.File});
    LogClear();
    EnableLog();
    ClickWithReset();
    DisableLog();

    EXPECT_EQ(TestUi().MessageTexts(),
              (QStringList{ConfirmText(c.Row, c.File),
                           QStringLiteral("Arduino flashed sucsessfully.\n\n") + c.Advice}));
    EXPECT_EQ(TestUi().Calls().last().Type, mtInformation);
    const QByteArray flash = FBoard.Flash();
    ASSERT_FALSE(flash.isEmpty());
    EXPECT_EQ(HexOf(flash.left(image.size())), HexOf(image));

    // The log: the flash under its heading, the write verified.
    const QStringList rows = LogText();
    const int at = int(rows.indexOf(QStringLiteral("Flashing Arduino with %1:").arg(c.Protocol)));
    ASSERT_GE(at, 0) << rows.join(QLatin1Char('\n')).toStdString();
    bool written = false;
    for (int i = at + 1; i < rows.size() && rows[i].startsWith(QLatin1String("  ")); ++i)
        written = written || (rows[i].contains(QLatin1String("Write Flash")) && rows[i].contains(QLatin1String("OK")));
    EXPECT_TRUE(written) << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FPage->FComPort->ParentInterfaceName(), c.Protocol);
    // The tiles name the interface options that can use the board now.
    EXPECT_EQ(FPage->pnlIndicatorArduino1Wire->isEnabled(), c.OneWire);
    EXPECT_EQ(FPage->pnlIndicatorArduino4Way->isEnabled(), !c.OneWire);
    ExpectUsable();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, MakeInterfacesFlash,
    ::testing::Values(
        TFlashCase{"UnoStk500v1", AvrBoardUno, Uno, false, QStringLiteral("4wArduino_m328p_16_test.hex"),
                   QStringLiteral("Stk500v1"),
                   QStringLiteral("Please select \"Torvan32 Bootloader (4way-if)\" Interface.")},
        TFlashCase{"Mega2560Stk500v2", AvrBoardMega2560, Mega2560, true,
                   QStringLiteral("Arduino1Wire_Mega_2560_ADK.hex"), QStringLiteral("Stk500v2"),
                   QStringLiteral("Please select \"Torvan32 Bootloader (USB/Com)\" Interface.")}),
    [](const ::testing::TestParamInfo<TFlashCase>& info) { return info.param.Name; });

// A board row whose MCU is not the one on the board: the signature read at
// connect refuses it, and not a byte is programmed.
TEST_F(MakeInterfacesBoard, OtherMcuThanTheBoardRowsIsRefusedOnTheSignature)
{
    const QString nano168 = QStringLiteral("Nano w/ ATmega168");
    WriteHex(Arduino4wifDir + QStringLiteral("4wArduino_m168_16_test.hex"), RandomImage(2000, 22));
    StartBoard(AvrBoardUno);
    ChooseBoard(nano168);
    ClickWithReset();
    EXPECT_EQ(TestUi().MessageTexts(),
              (QStringList{ConfirmText(nano168, QStringLiteral("4wArduino_m168_16_test.hex")),
                           QStringLiteral("\"Arduino Nano w/ ATmega168\" should have a ATmega168 MCU on board.\n"
                                          "Found instead: ATmega328P. Please check the settings!"),
                           QStringLiteral("Arduino flash FAILED!")}));
    // Sync, the two version parameters, the signature: nothing more.
    EXPECT_EQ(HexOf(FBoard.Sent()), HexOf(Bytes({0x30, 0x20, 0x41, 0x81, 0x20, 0x41, 0x82, 0x20, 0x75, 0x20})));
    const QByteArray flash = FBoard.Flash();
    ASSERT_FALSE(flash.isEmpty());
    EXPECT_EQ(flash.left(4096), QByteArray(4096, char(0xFF)));
    ExpectUsable();
}

// An image that reaches into the bootloader's end of flash is refused before
// a byte is programmed.
TEST_F(MakeInterfacesBoard, ImageLargerThanTheApplicationFlashIsRefused)
{
    WriteHex(Arduino4wifDir + QStringLiteral("4wArduino_m328p_16_big.hex"), RandomImage(32 * 1024 - 1024 + 2, 24));
    StartBoard(AvrBoardUno);
    ChooseBoard(Uno);
    ClickWithReset();
    EXPECT_EQ(TestUi().MessageTexts().mid(1),
              (QStringList{QStringLiteral("The firmware (31746 bytes) does not fit the application flash of the "
                                          "ATmega328P (31744 bytes)."),
                           QStringLiteral("Arduino flash FAILED!")}));
    EXPECT_EQ(HexOf(FBoard.Sent()), HexOf(Bytes({0x30, 0x20, 0x41, 0x81, 0x20, 0x41, 0x82, 0x20, 0x75, 0x20})));
    EXPECT_EQ(FBoard.Flash().left(4096), QByteArray(4096, char(0xFF)));
    ExpectUsable();
}

// A board that never answers: the version 1 client gives up on the sync
// with its message, the version 2 client ends its sign-on with its silent
// abort, and the page names the reason for it. Either way the page says the
// flash failed, the port is closed and the page flashes a real board right
// after.
TEST_F(MakeInterfacesBoard, SilentBoardEndsWithinTheTimeOutsAndThePageWorksOnAfter)
{
    struct TCase {
        QString Row;
        QString File;
        QStringList Messages; // after the question
    };
    const TCase cases[] = {
        {Uno, QStringLiteral("4wArduino_m328p_16_test.hex"),
         {QStringLiteral("Cmnd_STK_GET_SYNC"), QStringLiteral("Arduino flash FAILED!")}},
        {Mega2560, QStringLiteral("4wArduino_m2560_16_test.hex"),
         {QStringLiteral("No valid answer from the board!\n(\"CMD_SIGN_ON: Timeout (no answer)\" error)"),
          QStringLiteral("Arduino flash FAILED!")}},
    };
    const QByteArray image = RandomImage(3000, 23);
    for (const TCase& c : cases)
        WriteHex(Arduino4wifDir + c.File, image);
    {
        TSimRig silent(std::make_unique<TSilentDevice>());
        ASSERT_TRUE(silent.Start());
        EnterPageWithPort(silent.PortPath());
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Row.toStdString());
            TestUi().Clear();
            LogClear();
            EnableLog();
            ChooseBoard(c.Row);
            TestUi().QueueAnswer(mrYes);
            const qint64 t0 = MsSinceStart();
            FPage->btnMakeArduinoInterface->click();
            const qint64 took = MsSinceStart() - t0;
            DisableLog();
            EXPECT_LT(took, 10000);
            EXPECT_EQ(TestUi().MessageTexts(), QStringList{ConfirmText(c.Row, c.File)} + c.Messages)
                << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(TestUi().Calls().last().Type, mtError);
            EXPECT_FALSE(silent.Journal().ReceivedBytes().isEmpty());
            const QString log = AllLogText();
            EXPECT_TRUE(log.contains(QLatin1String("FAILED"))) << log.toStdString();
            // Every group the flash opened is closed: the next row is a top row.
            EnableLog();
            LogWriteLnBlack(QStringLiteral("next"));
            DisableLog();
            EXPECT_EQ(LogTopEntries().back()->Text(), QStringLiteral("next"));
            ExpectUsable();
        }
    }
    StartBoard(AvrBoardUno);
    ChooseBoard(Uno);
    TestUi().Clear();
    ClickWithReset();
    EXPECT_EQ(TestUi().MessageTexts().value(1),
              QStringLiteral("Arduino flashed sucsessfully.\n\nPlease select \"Torvan32 Bootloader (4way-if)\" Interface."));
    EXPECT_EQ(HexOf(FBoard.Flash().left(image.size())), HexOf(image));
}

} // namespace
