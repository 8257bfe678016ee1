// The Make Interfaces page without a board: its lists, the firmware files it
// offers for each choice, its texts, and the checks that stop a click before
// anything reaches the port.

#include "MakeInterfacesTestRig.h"

namespace {

// ChooseBoard looks these strings up with findText, which compares the whole text and its case, so
// each must match a Name in ArduinoBoards() to the letter. A mismatch gives index -1 and a failed
// assertion in the test that uses it.
const QString Uno = QStringLiteral("Uno w/ ATmega328");
const QString NanoOld = QStringLiteral("Nano w/ ATmega328 (old Bootloader)");
const QString NanoNew = QStringLiteral("Nano w/ ATmega328 (new Bootloader)");
const QString Nano168 = QStringLiteral("Nano w/ ATmega168");
const QString Leonardo = QStringLiteral("Leonardo w/ ATmega32u4");
const QString Fio = QStringLiteral("Fio w/ ATmega328");
const QString Mega2560 = QStringLiteral("Mega 2560 or Mega ADK w/ ATmega2560");

using MakeInterfacesPage = MakeInterfacesRig;

TEST_F(MakeInterfacesPage, InitFillsTheListsAndChoosesTheOldNanoWithItsBaudRate)
{
    // The empty name stands for no port chosen in the window. The second argument must arrive in
    // two places, the page's own flag and the port object, which the next checks read separately.
    FPage->Init(QString(), true);
    EXPECT_EQ(FPage->InitCalls, 1);
    EXPECT_TRUE(FPage->FTestPortOnEnum);
    EXPECT_TRUE(FPage->FComPort->TestPortOnEnum());
    ASSERT_EQ(FPage->ccbArduinoBoards->count(), ArduinoBoardCount);
    for (int i = 0; i < ArduinoBoardCount; ++i)
        EXPECT_EQ(FPage->ccbArduinoBoards->itemText(i), ArduinoBoards()[size_t(i)].Name);
    EXPECT_EQ(FPage->ccbArduinoBoards->currentText(), NanoOld);
    // The order matters as well as the count, because the test later picks 19200 by its index 2.
    ASSERT_EQ(FPage->ccbxArduinoBaudrates->count(), 3);
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->itemText(0), QStringLiteral("115200"));
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->itemText(2), QStringLiteral("19200"));
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->currentText(), QStringLiteral("57600"));
    EXPECT_TRUE(FPage->rdbtnMakeArduino4way_if->isChecked());
    EXPECT_EQ(FPage->grbArduinoBoards->title(), QStringLiteral("Make Arduino Interface Boards"));

    // Another board brings its own rate; a rate the user picks stays until
    // the board changes, and Init starts over.
    ChooseBoard(Uno);
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->currentText(), QStringLiteral("115200"));
    // Index 2 is 19200, which differs from the Uno's 115200, so a rate that was wrongly reset by
    // the change of firmware below would show.
    FPage->ccbxArduinoBaudrates->setCurrentIndex(2);
    ChooseOneWire();
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->currentText(), QStringLiteral("19200"));
    // The Mega's own rate is 115200, so the 19200 picked by hand must give way as soon as the
    // board changes.
    ChooseBoard(Mega2560);
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->currentText(), QStringLiteral("115200"));
    // The second Init must refill the lists, not add to them: the count stays ArduinoBoardCount,
    // and both the board and its rate return to the first choice although the Mega was selected.
    FPage->Init(QString(), false);
    EXPECT_EQ(FPage->InitCalls, 2);
    EXPECT_EQ(FPage->ccbArduinoBoards->count(), ArduinoBoardCount);
    EXPECT_EQ(FPage->ccbArduinoBoards->currentText(), NanoOld);
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->currentText(), QStringLiteral("57600"));
}

TEST_F(MakeInterfacesPage, InitChoosesTheWindowsPortInItsOwnPortList)
{
    // Two ports are needed to see the choice move from one to the other. Only their paths matter,
    // so neither device has to answer.
    TSimRig a(std::make_unique<TSilentDevice>()), b(std::make_unique<TSilentDevice>());
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    // Each call adds its path to the extra ports variable before Init lists the ports, so after
    // the second call both are in the list and the one named last is chosen.
    EnterPageWithPort(a.PortPath());
    EnterPageWithPort(b.PortPath());
    QStringList names;
    // The list is read from the port object again, so an index found in names can be compared with
    // both the combo box and PortIndex.
    FPage->FComPort->GetComPortFriendlyList(names);
    ASSERT_EQ(FPage->cbxComPorts->count(), names.size());
    const int index = int(names.indexOf(b.PortPath()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(FPage->FComPort->PortIndex(), index);
    EXPECT_EQ(FPage->cbxComPorts->currentIndex(), index);
    // Closing the list chooses the entry in the port object.
    FPage->cbxComPorts->setCurrentIndex(int(names.indexOf(a.PortPath())));
    // Setting the index from code only moves the combo box, so the handler is called directly here
    // to hand the new index on to FComPort.
    FPage->cbxComPortsCloseUp();
    EXPECT_EQ(FPage->FComPort->PortIndex(), names.indexOf(a.PortPath()));
    // An empty name from the window keeps the page's choice.
    FPage->Init(QString(), false);
    // The index is still that of a, though b was the last port named to Init: the later choice
    // made on the page wins.
    EXPECT_EQ(FPage->cbxComPorts->currentIndex(), names.indexOf(a.PortPath()));
}

// One row of the mask table: a board and firmware kind, with the file name start and the wildcard
// pattern expected for them.
struct TMaskCase {
    const char* Board;
    bool OneWire;
    const char* Prefix;
    const char* Mask;
};

// Calls ArduinoHexMask directly with entries of the board table, so the rules for names are
// checked without the page's widgets and without files on disk.
TEST_F(MakeInterfacesPage, MaskFollowsBoardAndFirmware)
{
    // A 4way mask is the prefix, then "*_", the clock in MHz and "_*.hex". The Fio shares the
    // Uno's prefix but runs at 8 MHz, so only "_8_" against "_16_" keeps their files apart. Both
    // ATmega328 Nanos share one mask. The bridge masks hold no wildcard, so they fit exactly one
    // name.
    const TMaskCase cases[] = {
        {"Uno w/ ATmega328", false, "4wArduino_m328p", "4wArduino_m328p*_16_*.hex"},
        {"Nano w/ ATmega328 (old Bootloader)", false, "4wArduino_Nano", "4wArduino_Nano*_16_*.hex"},
        {"Nano w/ ATmega328 (new Bootloader)", false, "4wArduino_Nano", "4wArduino_Nano*_16_*.hex"},
        {"Nano w/ ATmega168", false, "4wArduino_m168", "4wArduino_m168*_16_*.hex"},
        {"Fio w/ ATmega328", false, "4wArduino_m328p", "4wArduino_m328p*_8_*.hex"},
        {"Leonardo w/ ATmega32u4", false, "4wArduino_m32u4", "4wArduino_m32u4*_16_*.hex"},
        {"Mega 2560 or Mega ADK w/ ATmega2560", false, "4wArduino_m2560", "4wArduino_m2560*_16_*.hex"},
        {"Uno w/ ATmega328", true, "Arduino1Wire_", "Arduino1Wire_Uno.hex"},
        {"NG or older w/ ATmega8", true, "Arduino1Wire_", "Arduino1Wire_NG-m8.hex"},
    };
    for (const TMaskCase& c : cases) {
        SCOPED_TRACE(c.Board);
        // The pointer stays null if the table has no board of that name, and the assertion after
        // the loop stops the test before it is dereferenced.
        const TArduinoBoardInfo* board = nullptr;
        for (const TArduinoBoardInfo& b : ArduinoBoards())
            if (b.Name == QLatin1String(c.Board))
                board = &b;
        ASSERT_NE(board, nullptr);
        const TArduinoFirmwareKind kind = c.OneWire ? TArduinoFirmwareKind::OneWireBridge : TArduinoFirmwareKind::FourWayIf;
        // The last argument is a folder that neither firmware uses. A real kind must replace it
        // with its own folder, and only None, checked below, hands it back.
        const TArduinoHexMask mask = ArduinoHexMask(*board, kind, QStringLiteral("/elsewhere/"));
        EXPECT_EQ(mask.Dir, c.OneWire ? Arduino1WireDir : Arduino4wifDir);
        EXPECT_EQ(mask.Prefix, QLatin1String(c.Prefix));
        EXPECT_EQ(mask.Mask, QLatin1String(c.Mask));
        // Neither firmware chosen: the folder stays, nothing fits.
        const TArduinoHexMask none = ArduinoHexMask(*board, TArduinoFirmwareKind::None, QStringLiteral("/elsewhere/"));
        EXPECT_EQ(none.Dir, QStringLiteral("/elsewhere/"));
        EXPECT_TRUE(FindArduinoHexFiles(none).isEmpty());
    }
}

TEST_F(MakeInterfacesPage, FileListPutsMultiFirstAndFollowsTheMasks)
{
    // Most names probe one rule for the Uno: "_8_" is the wrong clock, ".bin" and ".hex.txt" are
    // wrong endings, and Nano and m168 are other prefixes. "Multi" and "multi" differ in case, as
    // do "NANO" and ".HEX", to show that case is ignored.
    for (const char* name : {"4wArduino_m328p_16_a.hex", "4wArduino_m328p_16_Multi_x.hex", "4wArduino_m328p_16_b.hex",
                             "4wArduino_m328p_16_multi_y.hex", "4wArduino_m328p_8_c.hex", "4wArduino_m328p_16_d.bin",
                             "4wArduino_Nano_16_e.hex", "4wArduino_NANO_V3_16_f.HEX", "4wArduino_m168_16_g.hex",
                             "4wArduino_m328p_16_h.hex.txt"})
        Touch(Arduino4wifDir, QLatin1String(name));
    for (const char* name : {"Arduino1Wire_Uno.hex", "Arduino1Wire_Uno_multi.hex", "Arduino1Wire_Nano_328.hex"})
        Touch(Arduino1WireDir, QLatin1String(name));
    FPage->Init(QString(), false);

    // Each "multi" file ahead of those found before it.
    ChooseBoard(Uno);
    // The scan meets a before b and Multi_x before multi_y. Putting each multi file at the front
    // as it is found leaves multi_y first, then Multi_x, then a and b in their own order.
    const QStringList uno{"4wArduino_m328p_16_multi_y.hex", "4wArduino_m328p_16_Multi_x.hex", "4wArduino_m328p_16_a.hex",
                          "4wArduino_m328p_16_b.hex"};
    EXPECT_EQ(FileChoices(), uno);
    EXPECT_EQ(FPage->cbxArduHexFiles->currentIndex(), 0);
    // FHexFilePaths runs parallel to the combo box: entry i is the full path of item i. The two
    // must be filled in the same order, or the page would show one file and flash another.
    ASSERT_EQ(FPage->FHexFilePaths.size(), uno.size());
    for (int i = 0; i < uno.size(); ++i)
        EXPECT_EQ(FPage->FHexFilePaths[i], Arduino4wifDir + uno[i]);
    EXPECT_EQ(FPage->FArduHexDir, Arduino4wifDir);
    // The return value tells whether the list has an entry. Refilling gives true here and false
    // for the Leonardo below, which has no file.
    EXPECT_TRUE(FPage->FillHexFileList());

    ChooseBoard(NanoNew);
    // The mask "4wArduino_Nano*_16_*.hex" also takes "4wArduino_NANO_V3_16_f.HEX": the case is
    // ignored, and the first star covers "_V3".
    EXPECT_EQ(FileChoices(), (QStringList{"4wArduino_Nano_16_e.hex", "4wArduino_NANO_V3_16_f.HEX"}));
    ChooseBoard(Nano168);
    EXPECT_EQ(FileChoices(), QStringList{"4wArduino_m168_16_g.hex"});
    ChooseBoard(Fio); // 8 MHz
    EXPECT_EQ(FileChoices(), QStringList{"4wArduino_m328p_8_c.hex"});
    ChooseBoard(Leonardo);
    EXPECT_TRUE(FileChoices().isEmpty());
    // With no file the combo box has no current entry, so an index of -1 must not be used to look
    // up a path.
    EXPECT_EQ(FPage->cbxArduHexFiles->currentIndex(), -1);
    EXPECT_FALSE(FPage->FillHexFileList());

    // The bridge: the one exact name.
    ChooseOneWire();
    ChooseBoard(Uno);
    // "Arduino1Wire_Uno_multi.hex" is in the same folder but is not offered, since the bridge mask
    // has no star that could cover "_multi".
    EXPECT_EQ(FileChoices(), QStringList{"Arduino1Wire_Uno.hex"});
    EXPECT_EQ(FPage->FArduHexDir, Arduino1WireDir);
    ChooseBoard(NanoOld);
    EXPECT_EQ(FileChoices(), QStringList{"Arduino1Wire_Nano_328.hex"});
    ChooseBoard(Leonardo);
    EXPECT_TRUE(FileChoices().isEmpty());
    // The paths must be emptied along with the names. The Nano's path would otherwise stay behind
    // without an entry that belongs to it.
    EXPECT_TRUE(FPage->FHexFilePaths.isEmpty());
}

TEST_F(MakeInterfacesPage, TextsAndTilesFollowBoardAndFirmware)
{
    FPage->Init(QString(), false);
    ChooseBoard(Uno);
    // The quoted name is the table's name with "Arduino " in front, and the rate is the board's
    // default, not the one currently selected.
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->toolTip(),
              QStringLiteral("Default baud rate for \"Arduino Uno w/ ATmega328\" board is: 115200"));
    EXPECT_EQ(FPage->btnMakeArduinoInterface->toolTip(),
              QStringLiteral("Flash \"Arduino Uno w/ ATmega328\" \nwith TorvanSuite 4way-interface firmware.\n\n"
                             "Use to connect ESC over either:\n- Torvan32 bootloader\n- SiLabs C2 interface\n"
                             "- Atmel/SiLabs Torvan bootloader\n- Atmel SK bootloader"));
    EXPECT_EQ(FPage->FButtonHintCaption, QStringLiteral("Arduino 4way-interface"));
    // The tiles form two groups that exclude each other: these five need the 4way-interface and
    // the other three work over the bridge. Each choice of firmware must enable one group and
    // disable the other, so both are checked both times.
    for (QLabel* t : {FPage->lbl_K3, FPage->lbl_23, FPage->lbl_D3, FPage->lbl_B3, FPage->lbl_33})
        EXPECT_TRUE(t->isEnabled()) << t->objectName().toStdString();
    for (QLabel* t : {FPage->lbl_1, FPage->lbl_L, FPage->lbl_C})
        EXPECT_FALSE(t->isEnabled()) << t->objectName().toStdString();

    ChooseOneWire();
    ChooseBoard(Nano168);
    EXPECT_EQ(FPage->ccbxArduinoBaudrates->toolTip(),
              QStringLiteral("Default baud rate for \"Arduino Nano w/ ATmega168\" board is: 19200"));
    EXPECT_EQ(FPage->btnMakeArduinoInterface->toolTip(),
              QStringLiteral("Flash \"Arduino Nano w/ ATmega168\" \nwith USB/UART 1-Wire bridge firmware.\n\n"
                             "Use to connect ESC over:\n- Torvan32 bootloader\n- Atmel/SiLabs Torvan bootloader"));
    EXPECT_EQ(FPage->FButtonHintCaption, QStringLiteral("Arduino Torvan Bootloader"));
    for (QLabel* t : {FPage->lbl_1, FPage->lbl_L, FPage->lbl_C})
        EXPECT_TRUE(t->isEnabled()) << t->objectName().toStdString();
    for (QLabel* t : {FPage->lbl_K3, FPage->lbl_23, FPage->lbl_D3, FPage->lbl_B3, FPage->lbl_33})
        EXPECT_FALSE(t->isEnabled()) << t->objectName().toStdString();

    // Each string packs two expected values: the letter on the tile, a space, then the option text
    // of the tooltip.
    const std::pair<QLabel*, const char*> tiles[] = {
        {FPage->lbl_1, "1 [1] ATMEL Torvan Bootloader (USB/Com)"},
        {FPage->lbl_L, "L [L] Torvan32 Bootloader (USB/Com)"},
        {FPage->lbl_C, "C [C] SILABS Torvan Bootloader (USB/Com)"},
        {FPage->lbl_K3, "K [K] Torvan32 Bootloader (4way-if)"},
        {FPage->lbl_23, "2 [2] ATMEL Torvan Bootloader (4way-if)"},
        {FPage->lbl_D3, "D [D] SILABS Torvan Bootloader (4way-if)"},
        {FPage->lbl_B3, "B [B] SILABS C2 (4way-if)"},
        {FPage->lbl_33, "3 [3] ATMEL SK Bootloader (4way-if)"},
    };
    for (const auto& [tile, want] : tiles) {
        const QString text = QLatin1String(want);
        // For "1 [1] ATMEL Torvan Bootloader (USB/Com)", left(1) gives the tile's "1" and mid(2)
        // drops the digit and the space, which leaves "[1] ATMEL Torvan Bootloader (USB/Com)" for
        // the tooltip.
        EXPECT_EQ(tile->text(), text.left(1));
        EXPECT_EQ(tile->toolTip(), QStringLiteral("Interface option selectable: \"%1\"").arg(text.mid(2)));
    }
    EXPECT_EQ(FPage->pnlIndicatorArduino4Way->toolTip(), QStringLiteral("Selectable interface options"));
    EXPECT_EQ(FPage->cbxComPorts->toolTip(), QStringLiteral("Select the appropriate COM port for the interface."));
    EXPECT_EQ(FPage->ccbArduinoBoards->toolTip(), QStringLiteral("Choose the Arduino board to make..."));
}

// Each check ends the click with its message, and nothing reaches the port.
TEST_F(MakeInterfacesPage, ChecksBeforeTheFlashStopWithTheirMessage)
{
    // The device never answers, but its journal keeps what arrives. It is never cleared, so the
    // one check at the end covers every click in this test.
    TSimRig rig(std::make_unique<TSilentDevice>());
    ASSERT_TRUE(rig.Start());
    Touch(Arduino4wifDir, QStringLiteral("4wArduino_m328p_16_a.hex"));

    // No port chosen.
    FPage->Init(QString(), false);
    // Init may leave a listed port selected, so the choice is taken away explicitly. The Uno has a
    // fitting file, which leaves the missing port as the reason for the stop.
    FPage->FComPort->SetPortIndex(-1);
    ChooseBoard(Uno);
    FPage->btnMakeArduinoInterface->click();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Please select a valid COM port first\n\nOperation aborted")});

    struct TCase {
        QString Board;
        bool OneWire;
        QString Message;
    };
    // Only an Uno 4way file exists. The bridge folder is empty, the Fio would need "_8_" in the
    // name, and the Leonardo, which has no file either, gets the text about its chip in place of
    // the one about files.
    const TCase cases[] = {
        {Uno, true, QStringLiteral("No firmware file found for \"Uno w/ ATmega328\"")},
        {Fio, false, QStringLiteral("No firmware file found for \"Fio w/ ATmega328\"")},
        {Leonardo, false, QStringLiteral("Boards with: atmega32u4 are not supported yet.")},
    };
    EnterPageWithPort(rig.PortPath());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Board.toStdString());
        // Clearing for each row makes the count of one meaningful: the click showed its warning
        // and did not go on to the question.
        TestUi().Clear();
        // The radio buttons keep their state from row to row, so the firmware is chosen anew each
        // time.
        c.OneWire ? ChooseOneWire() : ChooseFourWay();
        ChooseBoard(c.Board);
        FPage->btnMakeArduinoInterface->click();
        ASSERT_EQ(TestUi().Calls().size(), 1);
        EXPECT_EQ(TestUi().Calls()[0].Type, mtWarning);
        EXPECT_EQ(TestUi().Calls()[0].Text, c.Message);
    }

    // The question answered No.
    TestUi().Clear();
    ChooseFourWay();
    ChooseBoard(Uno);
    // The answer has to be queued before the click, because the question is asked and answered
    // inside click().
    TestUi().QueueAnswer(mrNo);
    FPage->btnMakeArduinoInterface->click();
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls()[0].Text, ConfirmText(Uno, QStringLiteral("4wArduino_m328p_16_a.hex")));
    EXPECT_EQ(TestUi().Calls()[0].Type, mtConfirmation);
    EXPECT_EQ(TestUi().Calls()[0].DefaultButton, mbYes);

    // The file went away after the list was made: no message.
    TestUi().Clear();
    // The board is not chosen again, so the list still offers the deleted file. The page has to
    // notice at the click that the path is gone, and it does so before the question, as the empty
    // call list shows.
    ASSERT_TRUE(QFile::remove(Arduino4wifDir + QStringLiteral("4wArduino_m328p_16_a.hex")));
    FPage->btnMakeArduinoInterface->click();
    EXPECT_TRUE(TestUi().Calls().isEmpty());

    // Covers all the clicks above, including those made with a valid port selected.
    EXPECT_TRUE(rig.Journal().ReceivedBytes().isEmpty());
    ExpectUsable();
}

// An AVR109 board (the ATmega32u4 ones) with a file offered: refused
// before the port is even opened.
TEST_F(MakeInterfacesPage, Avr109BoardFailsWithNothingSent)
{
    TSimRig rig(std::make_unique<TSilentDevice>());
    ASSERT_TRUE(rig.Start());
    // The file holds real data, so the failure below cannot come from an empty or unreadable file.
    WriteHex(Arduino4wifDir + QStringLiteral("4wArduino_m32u4_16_x.hex"), RandomImage(600, 11));
    EnterPageWithPort(rig.PortPath());
    ChooseBoard(Leonardo);
    // An offered file makes the difference from the Leonardo row in the test above: the click now
    // gets as far as the question and fails after it.
    ASSERT_EQ(FileChoices(), QStringList{"4wArduino_m32u4_16_x.hex"});
    // The log is switched on before the click, since the later check for an empty log would say
    // little with logging off.
    EnableLog();
    TestUi().QueueAnswer(mrYes);
    FPage->btnMakeArduinoInterface->click();
    // The order counts: the question comes first, and the failure follows only after Yes.
    EXPECT_EQ(TestUi().MessageTexts(),
              (QStringList{ConfirmText(Leonardo, QStringLiteral("4wArduino_m32u4_16_x.hex")),
                           QStringLiteral("Arduino flash FAILED!")}));
    EXPECT_EQ(TestUi().Calls().last().Type, mtError);
    EXPECT_TRUE(rig.Journal().ReceivedBytes().isEmpty());
    EXPECT_TRUE(LogTopEntries().empty());
    ExpectUsable();
}

// A file with nothing to write, or one that is damaged, leaves the board alone.
TEST_F(MakeInterfacesPage, EmptyOrDamagedFileIsRefusedWithNothingSent)
{
    TSimRig rig(std::make_unique<TSilentDevice>());
    ASSERT_TRUE(rig.Start());
    // An empty Message means that the exact text is not compared, only that it contains the
    // parser's complaint about the end of the file.
    struct TCase {
        const char* Name;
        QByteArray Text;
        QString Message;
    };
    // The first file is valid Intel HEX but holds just the end record: 00 data bytes, type 01. In
    // the second, the first record is whole, while the next announces 10 hex, that is 16 data
    // bytes, and stops after four, 10 to 13.
    const TCase cases[] = {
        {"4wArduino_m328p_16_empty.hex", ":00000001FF\n",
         QStringLiteral("\"4wArduino_m328p_16_empty.hex\" holds no flash data.")},
        // Cut off in the middle of a record.
        {"4wArduino_m328p_16_cut.hex", ":10000000000102030405060708090A0B0C0D0E0F78\n:1000100010111213",
         QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QDir dir(Arduino4wifDir);
        // Both names fit the Uno's mask, so a file left from the row before would be offered next
        // to the new one and could be the one selected.
        for (const QString& f : dir.entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(dir.filePath(f)));
        WriteText(Arduino4wifDir + QLatin1String(c.Name), c.Text);
        // The file is written before the page is entered and the board chosen, because the list is
        // built from what is in the folder at that moment.
        EnterPageWithPort(rig.PortPath());
        ChooseBoard(Uno);
        TestUi().Clear();
        TestUi().QueueAnswer(mrYes);
        FPage->btnMakeArduinoInterface->click();
        const QStringList texts = TestUi().MessageTexts();
        // Two messages mean that the question was asked first and the file was refused only after
        // Yes. The size is asserted because the checks below read entry 1.
        ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(TestUi().Calls()[1].Type, mtError);
        if (!c.Message.isEmpty())
            EXPECT_EQ(texts[1], c.Message);
        else
            EXPECT_TRUE(texts[1].contains(QStringLiteral("Unexpected end of file"))) << texts[1].toStdString();
        // The cut file begins with a good record, yet not even that may be sent: the file has to
        // be read to its end before the port is used.
        EXPECT_TRUE(rig.Journal().ReceivedBytes().isEmpty());
        ExpectUsable();
    }
}

} // namespace
