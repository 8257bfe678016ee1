#pragma once
// The "Make interfaces" page: turns an Arduino board into an ESC programming
// interface by flashing the 1-wire bridge or the 4-way interface firmware
// through the board's own serial bootloader (STK500 version 1, or version 2
// on the Mega 2560). It owns its serial port and does not use the interface
// manager.

#include "ArduinoInterfaces.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class TSerialPort;

class TfraMakeInterfaces : public QFrame {
    Q_OBJECT
public:
    explicit TfraMakeInterfaces(QWidget* owner = nullptr);
    ~TfraMakeInterfaces() override;

    // Called each time the tab is entered, with the main window's port.
    void Init(const QString& comPort, bool testPortOnEnum);

    // Refills cbxArduHexFiles for the board and firmware chosen; true when a
    // file was found.
    bool FillHexFileList();
    void UpdateInterfaceTexts();
    bool FlashArduinoBoard(const QByteArray& image, const TArduinoBoardInfo& board);

    // Event handlers.
    void btnMakeArduinoInterfaceClick();
    void ccbArduinoBoardsChange();
    void rdbtnMakeArduinoClick();
    void cbxComPortsCloseUp();
    void cbxComPortsDropDown();

    // The board chosen in ccbArduinoBoards; nullptr when none.
    const TArduinoBoardInfo* SelectedBoard() const;
    TArduinoFirmwareKind FirmwareKind() const;

    QWidget* pnlTop = nullptr;
    QWidget* pnlBottom = nullptr;
    QComboBox* cbxComPorts = nullptr;
    QGroupBox* grbArduinoBoards = nullptr;
    QComboBox* ccbArduinoBoards = nullptr;
    QComboBox* ccbxArduinoBaudrates = nullptr;
    QRadioButton* rdbtnMakeArduinoTVBootloader = nullptr;
    QRadioButton* rdbtnMakeArduino4way_if = nullptr;
    QComboBox* cbxArduHexFiles = nullptr;
    QPushButton* btnMakeArduinoInterface = nullptr;
    QLabel* imgArduinoNano = nullptr;
    QLabel* imgArduinoUno = nullptr;
    QWidget* pnlIndicatorArduino1Wire = nullptr;
    QWidget* pnlIndicatorArduino4Way = nullptr;
    QLabel* lbl_1 = nullptr;
    QLabel* lbl_L = nullptr;
    QLabel* lbl_C = nullptr;
    QLabel* lbl_K3 = nullptr;
    QLabel* lbl_23 = nullptr;
    QLabel* lbl_D3 = nullptr;
    QLabel* lbl_B3 = nullptr;
    QLabel* lbl_33 = nullptr;

    QString FArduHexDir;
    TSerialPort* FComPort = nullptr;  // the page's own port
    QStringList FHexFilePaths;
    // The caption of btnMakeArduinoInterface's hint.
    QString FButtonHintCaption;
    bool FTestPortOnEnum = false;
    int InitCalls = 0;

private:
    void BuildControls();
    void SetFixedHints();
    void FillPortList();

    bool FBusy = false;
};
