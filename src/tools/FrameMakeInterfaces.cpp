/*
 * Writes a firmware file to an Arduino board over a serial port, with the board, baud rate, kind
 * of firmware and file chosen by the user. Init fills the lists and selects a default board; a
 * change of board or firmware kind then searches for matching hex files and updates the hints. The
 * button handler checks the choices, asks for confirmation, loads the image and flashes it. List
 * positions tie the parts together: the port list follows FComPort, the board list follows
 * ArduinoBoards and the file list follows FHexFilePaths, so each pair must be filled in the same
 * order.
 */
#include "FrameMakeInterfaces.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "SerialPort.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "hexfile.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>

namespace {

// Init looks this board up by its exact name. If the board table spells it differently, nothing is
// preselected and SelectedBoard returns null until the user picks a board.
const QString NanoOldBootloaderBoard = QStringLiteral("Nano w/ ATmega328 (old Bootloader)");
// Compared as text with a board's own rate, so a board running at 57600 selects the second entry.
// A rate missing here cannot be preselected.
const QStringList ArduinoBaudrates{QStringLiteral("115200"), QStringLiteral("57600"), QStringLiteral("19200")};

// A drop-down that tells when its list opens and closes; a click anywhere on
// it, the edit field included, opens the list.
class TDropDownComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    std::function<void()> OnCloseUp;

    // The callback runs before the list opens, so entries it refills are the ones the user gets to
    // see.
    void showPopup() override
    {
        if (OnDropDown)
            CatchAbort(OnDropDown);
        QComboBox::showPopup();
    }
    // The list is closed first, so the callback runs with the popup already out of the way.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (OnCloseUp)
            CatchAbort(OnCloseUp);
    }
    // Works only on an editable box: before setEditable(true) there is no line edit and the call
    // does nothing.
    void OpenOnClick()
    {
        if (lineEdit())
            lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true swallows the press, so the edit field does not place its cursor as well.
        // Other events, such as typed keys, pass through as usual.
        if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
            showPopup();
            return true;
        }
        return QComboBox::eventFilter(watched, event);
    }
};

// Clears the busy flag and enables the controls again however a flash ends.
class TBusyGuard {
public:
    // Keeps a reference to the flag, not a copy, so the flag must outlive the guard.
    TBusyGuard(bool& busy, std::initializer_list<QWidget*> widgets) : FBusy(busy), FWidgets(widgets)
    {
        FBusy = true;
        for (QWidget* w : FWidgets)
            w->setEnabled(false);
    }
    // Runs on an early return and on an exception too. It enables the widgets without regard to
    // their state before the guard, so it suits only widgets that are normally enabled.
    ~TBusyGuard()
    {
        for (QWidget* w : FWidgets)
            w->setEnabled(true);
        FBusy = false;
    }
    // A copy would clear the flag and enable the controls when it is destroyed, while the flash is
    // still under way.
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
    QList<QWidget*> FWidgets;
};

QLabel* NewTile(QWidget* parent, const char* name, const QString& letter)
{
    auto* tile = new QLabel(letter, parent);
    tile->setObjectName(QLatin1String(name));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(22, 22);
    return tile;
}

} // namespace

TfraMakeInterfaces::TfraMakeInterfaces(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraMakeInterfaces1"));
    // The port object comes first because the handlers wired in BuildControls use it.
    // SetFixedHints has to follow BuildControls, as it writes to the widgets made there.
    FComPort = new TSerialPort(this);
    BuildControls();
    SetFixedHints();
    grbArduinoBoards->setTitle(QStringLiteral("Make Arduino Interface Boards"));
}

TfraMakeInterfaces::~TfraMakeInterfaces() = default;

void TfraMakeInterfaces::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(4, 4, 4, 4);
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    page->addWidget(pnlTop);
    page->addStretch(1);
    // The port row keeps its width; the group box takes the rest.
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);

    pnlBottom = new QWidget(pnlTop);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedWidth(240);
    auto* portRow = new QHBoxLayout(pnlBottom);
    portRow->setContentsMargins(0, 0, 0, 0);
    auto* lblPort = new QLabel(QStringLiteral("Port:"), pnlBottom);
    lblPort->setObjectName(QStringLiteral("lblComPort"));
    auto* ports = new TDropDownComboBox(pnlBottom);
    cbxComPorts = ports;
    cbxComPorts->setObjectName(QStringLiteral("cbxComPorts"));
    cbxComPorts->setEditable(true);
    cbxComPorts->setInsertPolicy(QComboBox::NoInsert);
    // Has to come after setEditable, which creates the line edit that the click filter is
    // installed on.
    ports->OpenOnClick();
    ports->OnDropDown = [this] { cbxComPortsDropDown(); };
    ports->OnCloseUp = [this] { cbxComPortsCloseUp(); };
    portRow->addWidget(lblPort);
    portRow->addWidget(cbxComPorts, 1);
    top->addWidget(pnlBottom, 0, Qt::AlignTop);

    grbArduinoBoards = new QGroupBox(pnlTop);
    grbArduinoBoards->setObjectName(QStringLiteral("grbArduinoBoards"));
    top->addWidget(grbArduinoBoards, 1);
    auto* grid = new QGridLayout(grbArduinoBoards);

    auto* lblBoard = new QLabel(QStringLiteral("Arduino Board:"), grbArduinoBoards);
    ccbArduinoBoards = new QComboBox(grbArduinoBoards);
    ccbArduinoBoards->setObjectName(QStringLiteral("ccbArduinoBoards"));
    auto* lblBaud = new QLabel(QStringLiteral("Baud:"), grbArduinoBoards);
    ccbxArduinoBaudrates = new QComboBox(grbArduinoBoards);
    ccbxArduinoBaudrates->setObjectName(QStringLiteral("ccbxArduinoBaudrates"));
    grid->addWidget(lblBoard, 0, 0);
    grid->addWidget(ccbArduinoBoards, 0, 1);
    grid->addWidget(lblBaud, 0, 2);
    grid->addWidget(ccbxArduinoBaudrates, 0, 3);

    rdbtnMakeArduinoTVBootloader = new QRadioButton(QStringLiteral("Arduino Torvan Bootloader"), grbArduinoBoards);
    rdbtnMakeArduinoTVBootloader->setObjectName(QStringLiteral("rdbtnMakeArduinoTVBootloader"));
    rdbtnMakeArduino4way_if = new QRadioButton(QStringLiteral("Arduino 4way-interface"), grbArduinoBoards);
    rdbtnMakeArduino4way_if->setObjectName(QStringLiteral("rdbtnMakeArduino4way_if"));
    // The two buttons share a parent and so exclude each other. Ticking one here makes the 4way
    // firmware the default; it emits no clicked signal, and the file list is first filled by Init.
    rdbtnMakeArduino4way_if->setChecked(true);

    // The tiles name the interface options of the main window that can use
    // the interface made: the row of the chosen firmware is lit.
    pnlIndicatorArduino1Wire = new QWidget(grbArduinoBoards);
    pnlIndicatorArduino1Wire->setObjectName(QStringLiteral("pnlIndicatorArduino1Wire"));
    auto* row1 = new QHBoxLayout(pnlIndicatorArduino1Wire);
    row1->setContentsMargins(0, 0, 0, 0);
    row1->setSpacing(2);
    lbl_1 = NewTile(pnlIndicatorArduino1Wire, "lbl_1", QStringLiteral("1"));
    lbl_L = NewTile(pnlIndicatorArduino1Wire, "lbl_L", QStringLiteral("L"));
    lbl_C = NewTile(pnlIndicatorArduino1Wire, "lbl_C", QStringLiteral("C"));
    for (QLabel* t : {lbl_1, lbl_L, lbl_C})
        row1->addWidget(t);
    row1->addStretch(1);
    pnlIndicatorArduino4Way = new QWidget(grbArduinoBoards);
    pnlIndicatorArduino4Way->setObjectName(QStringLiteral("pnlIndicatorArduino4Way"));
    auto* row4 = new QHBoxLayout(pnlIndicatorArduino4Way);
    row4->setContentsMargins(0, 0, 0, 0);
    row4->setSpacing(2);
    lbl_K3 = NewTile(pnlIndicatorArduino4Way, "lbl_K3", QStringLiteral("K"));
    lbl_23 = NewTile(pnlIndicatorArduino4Way, "lbl_23", QStringLiteral("2"));
    lbl_D3 = NewTile(pnlIndicatorArduino4Way, "lbl_D3", QStringLiteral("D"));
    lbl_B3 = NewTile(pnlIndicatorArduino4Way, "lbl_B3", QStringLiteral("B"));
    lbl_33 = NewTile(pnlIndicatorArduino4Way, "lbl_33", QStringLiteral("3"));
    for (QLabel* t : {lbl_K3, lbl_23, lbl_D3, lbl_B3, lbl_33})
        row4->addWidget(t);
    row4->addStretch(1);
    // The sheet sits on the row and reaches the tiles inside it. Disabling the row disables them
    // as well, so UpdateInterfaceTexts only has to switch the two rows for the tiles to turn grey
    // or coloured.
    const QString tileStyle = QStringLiteral(
        "QLabel { background: %1; color: white; font-weight: bold; border-radius: 3px; }"
        "QLabel:disabled { background: #d0d0d0; color: #909090; }");
    pnlIndicatorArduino1Wire->setStyleSheet(tileStyle.arg(QStringLiteral("#0060c0")));
    pnlIndicatorArduino4Way->setStyleSheet(tileStyle.arg(QStringLiteral("#008000")));

    grid->addWidget(rdbtnMakeArduinoTVBootloader, 1, 0, 1, 2);
    grid->addWidget(pnlIndicatorArduino1Wire, 1, 2, 1, 2);
    grid->addWidget(rdbtnMakeArduino4way_if, 2, 0, 1, 2);
    grid->addWidget(pnlIndicatorArduino4Way, 2, 2, 1, 2);

    cbxArduHexFiles = new QComboBox(grbArduinoBoards);
    cbxArduHexFiles->setObjectName(QStringLiteral("cbxArduHexFiles"));
    btnMakeArduinoInterface = new QPushButton(QStringLiteral("Make Interface "), grbArduinoBoards);
    btnMakeArduinoInterface->setObjectName(QStringLiteral("btnMakeArduinoInterface"));
    grid->addWidget(cbxArduHexFiles, 3, 0, 1, 3);
    grid->addWidget(btnMakeArduinoInterface, 3, 3);

    // The pictures of the two board models: the names stand in for them.
    imgArduinoNano = new QLabel(QStringLiteral("Arduino Nano"), grbArduinoBoards);
    imgArduinoNano->setObjectName(QStringLiteral("imgArduinoNano"));
    imgArduinoUno = new QLabel(QStringLiteral("Arduino Uno"), grbArduinoBoards);
    imgArduinoUno->setObjectName(QStringLiteral("imgArduinoUno"));
    grid->addWidget(imgArduinoNano, 4, 0, 1, 2, Qt::AlignCenter);
    grid->addWidget(imgArduinoUno, 4, 2, 1, 2, Qt::AlignCenter);
    grid->setColumnStretch(1, 1);

    // This signal also fires when code changes the index, which is why Init blocks it while
    // filling the list. The radio buttons use clicked, which reacts to the user only.
    connect(ccbArduinoBoards, &QComboBox::currentIndexChanged, this,
            [this] { CatchAbort([this] { ccbArduinoBoardsChange(); }); });
    connect(rdbtnMakeArduinoTVBootloader, &QRadioButton::clicked, this,
            [this] { CatchAbort([this] { rdbtnMakeArduinoClick(); }); });
    connect(rdbtnMakeArduino4way_if, &QRadioButton::clicked, this,
            [this] { CatchAbort([this] { rdbtnMakeArduinoClick(); }); });
    // A port can also be picked with the keyboard or the wheel while the list stays closed;
    // activated covers those cases, which the close callback would miss.
    connect(cbxComPorts, &QComboBox::activated, this, [this] { CatchAbort([this] { cbxComPortsCloseUp(); }); });
    connect(btnMakeArduinoInterface, &QPushButton::clicked, this,
            [this] { CatchAbort([this] { btnMakeArduinoInterfaceClick(); }); });
}

void TfraMakeInterfaces::SetFixedHints()
{
    pnlIndicatorArduino1Wire->setToolTip(QStringLiteral("Selectable interface options"));
    pnlIndicatorArduino4Way->setToolTip(QStringLiteral("Selectable interface options"));
    cbxComPorts->setToolTip(QStringLiteral("Select the appropriate COM port for the interface."));
    ccbArduinoBoards->setToolTip(QStringLiteral("Choose the Arduino board to make..."));
    // Pairs a tile with its interface type; the type is also the index into the code and name
    // tables the hint is put together from.
    const std::pair<QLabel*, TESCInterfaceType> tiles[] = {
        {lbl_1, _1_Atm_TVB_Com_Intf},        {lbl_L, _L_Torvan32_TVB_Com_Intf}, {lbl_C, _C_Sil_TVB_Com_Intf},
        {lbl_K3, _K_Torvan32_TVB_4wif_Intf}, {lbl_23, _2_Atm_TVB_4wif_Intf},    {lbl_D3, _D_Sil_TVB_4wif_Intf},
        {lbl_B3, _B_Sil_C2_4wif_Intf},       {lbl_33, _3_Atm_SK_4wif_Intf},
    };
    for (const auto& [tile, type] : tiles)
        tile->setToolTip(Format(QStringLiteral("Interface option selectable: \"%s\""),
                                InterfaceTypeCodes[type] + QStringLiteral(" ") + InterfaceTypeNames[type]));
}

// Entry n of the drop-down is port n of FComPort, and cbxComPortsCloseUp relies on that. Signals
// are blocked while the list is rebuilt, and a port index outside the list, for example when no
// ports exist, leaves nothing selected.
void TfraMakeInterfaces::FillPortList()
{
    QStringList names;
    FComPort->GetComPortFriendlyList(names);
    const QSignalBlocker block(cbxComPorts);
    cbxComPorts->clear();
    cbxComPorts->addItems(names);
    const int index = FComPort->PortIndex();
    cbxComPorts->setCurrentIndex(index >= 0 && index < cbxComPorts->count() ? index : -1);
}

void TfraMakeInterfaces::Init(const QString& comPort, bool testPortOnEnum)
{
    ++InitCalls;
    // Kept in the frame and also passed to FComPort below; that has to happen before the ports are
    // enumerated.
    FTestPortOnEnum = testPortOnEnum;
    // 1.
    SetFixedHints();
    // 2.
    FComPort->SetTestPortOnEnum(testPortOnEnum);
    FComPort->EnumComPorts(false);
    FillPortList();
    cbxComPorts->setToolTip(QStringLiteral("Select the appropriate COM port for the interface."));
    // 3.
    if (!comPort.isEmpty())
        FComPort->SetPort(comPort);
    {
        // The index is read again because SetPort may have moved it since FillPortList made its
        // selection.
        const QSignalBlocker block(cbxComPorts);
        const int index = FComPort->PortIndex();
        cbxComPorts->setCurrentIndex(index >= 0 && index < cbxComPorts->count() ? index : -1);
    }
    // 4.
    {
        // Clearing and filling would otherwise run the board handler on half-filled lists. With
        // the signals blocked it runs once, by the direct call at the end. The baud rates are
        // filled first since that handler searches them.
        const QSignalBlocker blockBaud(ccbxArduinoBaudrates);
        const QSignalBlocker blockBoards(ccbArduinoBoards);
        ccbxArduinoBaudrates->clear();
        ccbxArduinoBaudrates->addItems(ArduinoBaudrates);
        ccbArduinoBoards->clear();
        for (const TArduinoBoardInfo& board : ArduinoBoards())
            ccbArduinoBoards->addItem(board.Name);
        ccbArduinoBoards->setCurrentIndex(ccbArduinoBoards->findText(NanoOldBootloaderBoard));
    }
    // 5.
    ccbArduinoBoardsChange();
}

// The list is filled in the order of ArduinoBoards, so its index leads straight to the entry.
// Without a selection the index is -1 and the result is null, which callers have to test for.
const TArduinoBoardInfo* TfraMakeInterfaces::SelectedBoard() const
{
    const int index = ccbArduinoBoards->currentIndex();
    if (index < 0 || index >= ArduinoBoardCount)
        return nullptr;
    return &ArduinoBoards()[size_t(index)];
}

TArduinoFirmwareKind TfraMakeInterfaces::FirmwareKind() const
{
    if (rdbtnMakeArduino4way_if->isChecked())
        return TArduinoFirmwareKind::FourWayIf;
    if (rdbtnMakeArduinoTVBootloader->isChecked())
        return TArduinoFirmwareKind::OneWireBridge;
    return TArduinoFirmwareKind::None;
}

void TfraMakeInterfaces::ccbArduinoBoardsChange()
{
    // Proposes the rate of the new board; the user may still pick another one afterwards. If the
    // list lacks that rate, the earlier selection stays.
    if (const TArduinoBoardInfo* board = SelectedBoard()) {
        const int baud = ccbxArduinoBaudrates->findText(QString::number(board->Baud));
        if (baud >= 0)
            ccbxArduinoBaudrates->setCurrentIndex(baud);
    }
    FillHexFileList();
    UpdateInterfaceTexts();
}

void TfraMakeInterfaces::rdbtnMakeArduinoClick()
{
    FillHexFileList();
    UpdateInterfaceTexts();
}

// Rebuilds the file list for the current board and firmware kind and tells whether any file was
// found. List and paths are emptied together, so without a board neither keeps entries of the
// previous choice.
bool TfraMakeInterfaces::FillHexFileList()
{
    cbxArduHexFiles->clear();
    cbxArduHexFiles->setCurrentText(QString());
    FHexFilePaths.clear();
    const TArduinoBoardInfo* board = SelectedBoard();
    if (!board)
        return false;
    // The directory goes into the mask and its result is stored again, so the next search starts
    // from the directory used last.
    const TArduinoHexMask mask = ArduinoHexMask(*board, FirmwareKind(), FArduHexDir);
    FArduHexDir = mask.Dir;
    FHexFilePaths = FindArduinoHexFiles(mask);
    // The list shows bare file names, while the full path waits at the same position in
    // FHexFilePaths for the button handler. Sorting the drop-down alone would flash the wrong
    // file.
    for (const QString& path : std::as_const(FHexFilePaths))
        cbxArduHexFiles->addItem(QFileInfo(path).fileName());
    cbxArduHexFiles->setCurrentIndex(FHexFilePaths.isEmpty() ? -1 : 0);
    return !FHexFilePaths.isEmpty();
}

void TfraMakeInterfaces::UpdateInterfaceTexts()
{
    const TArduinoBoardInfo* board = SelectedBoard();
    const TArduinoFirmwareKind kind = FirmwareKind();
    // The rows depend only on the firmware kind, so they are set before the board is tested.
    // Without a board, the hints below keep their earlier text.
    pnlIndicatorArduino1Wire->setEnabled(kind == TArduinoFirmwareKind::OneWireBridge);
    pnlIndicatorArduino4Way->setEnabled(kind == TArduinoFirmwareKind::FourWayIf);
    if (!board)
        return;
    ccbxArduinoBaudrates->setToolTip(ArduinoBaudHint(*board));
    if (kind == TArduinoFirmwareKind::None)
        return;
    btnMakeArduinoInterface->setToolTip(ArduinoButtonHint(*board, kind));
    FButtonHintCaption = ArduinoButtonHintCaption(kind);
    btnMakeArduinoInterface->setStatusTip(FButtonHintCaption);
}

// Enumerates again each time the list opens, so an adapter plugged in since then appears without
// reopening the page.
void TfraMakeInterfaces::cbxComPortsDropDown()
{
    FComPort->EnumComPorts(false);
    FillPortList();
}

void TfraMakeInterfaces::cbxComPortsCloseUp()
{
    const int index = cbxComPorts->currentIndex();
    // An index outside the known ports, such as -1 with nothing selected, leaves the current port
    // unchanged.
    if (index >= 0 && index < FComPort->PortCount())
        FComPort->SetPortIndex(index);
}

bool TfraMakeInterfaces::FlashArduinoBoard(const QByteArray& image, const TArduinoBoardInfo& board)
{
    // The leading :: selects the free function; without it the name would resolve to this method.
    // The port must already have its baud rate, which the button handler sets just before.
    return ::FlashArduinoBoard(*FComPort, image, board);
}

void TfraMakeInterfaces::btnMakeArduinoInterfaceClick()
{
    // A click that arrives while a flash waits for the board.
    if (FBusy)
        return;
    // 1., 2.
    if (FComPort->PortIndex() < 0 || FComPort->PortIndex() >= FComPort->PortCount())
        ShowErrorAndAbort(QStringLiteral("Please select a valid COM port first"));
    // The code below uses board without another test, so it depends on ShowErrorAndAbort not
    // returning. The abort is caught where the button is connected.
    const TArduinoBoardInfo* board = SelectedBoard();
    if (!board)
        ShowErrorAndAbort(QStringLiteral("Internal Error"));
    // 3.
    const int fileIndex = cbxArduHexFiles->currentIndex();
    // Also covers an empty list, where the index is -1. Boards with an atmega32u4 get their own
    // message, as for them the missing file means a lack of support.
    if (fileIndex < 0 || fileIndex >= FHexFilePaths.size()) {
        if (board->Part == QLatin1String("atmega32u4"))
            ShowWarning(Format(QStringLiteral("Boards with: %s are not supported yet."), board->Part));
        else
            ShowWarning(Format(QStringLiteral("No firmware file found for \"%s\""), board->Name));
        return;
    }
    // 4.
    const QString path = FHexFilePaths[fileIndex];
    // The file may have been removed since the list was filled; the click then ends without a
    // message.
    if (!QFileInfo::exists(path))
        return;
    const QString fileName = QFileInfo(path).fileName();
    // 5.
    if (!ConfirmYesNo(Format(QStringLiteral("Flash \"Arduino\n\n\"%s\" at %s with:\n\n%s?"), board->Name,
                             FComPort->Port(), fileName),
                      mbYes))
        return;
    const TArduinoFirmwareKind kind = FirmwareKind();
    // Set only after the confirmation, so a declined question never disables anything. The guard
    // lasts to the end of the method, which keeps the controls disabled until the closing message
    // is dismissed.
    const TBusyGuard busy(FBusy, {pnlBottom, grbArduinoBoards});
    // 6.
    const QByteArray image = LoadHexImage(path);
    if (image.isEmpty()) {
        // Nothing to write is no interface: the board is left alone.
        ShowError(Format(QStringLiteral("\"%s\" holds no flash data."), fileName));
        return;
    }
    // The chosen rate takes precedence over the board's own. If the text is no positive number,
    // for instance empty because nothing is selected, toInt fails or gives 0 and board->Baud is
    // used.
    bool baudOk = false;
    const int baud = ccbxArduinoBaudrates->currentText().toInt(&baudOk);
    FComPort->SetBaudrate(baudOk && baud > 0 ? baud : int(board->Baud));
    // 7., 8.
    if (FlashArduinoBoard(image, *board)) {
        QString msg = QStringLiteral("Arduino flashed sucsessfully.") + QStringLiteral("\n\n");
        // The advice follows the firmware just written: the 4way interface and the one-wire bridge
        // are used through different options of the main window.
        if (kind == TArduinoFirmwareKind::FourWayIf)
            msg += QStringLiteral("Please select \"Torvan32 Bootloader (4way-if)\" Interface.");
        else
            msg += QStringLiteral("Please select \"Torvan32 Bootloader (USB/Com)\" Interface.");
        ShowInfo(msg);
    } else {
        ShowError(QStringLiteral("Arduino flash FAILED!"));
    }
}
