#pragma once
// The start dialog of the ESC throttle calibration: which motors, and the
// two pulse widths.

#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Motor numbers 1..8 in ascending order.
using TEnabledMotors = std::vector<uint8_t>;
using PEnabledMotors = TEnabledMotors*;

class TfraCalibrateESCStart : public QWidget {
    Q_OBJECT
public:
    explicit TfraCalibrateESCStart(QWidget* AOwner = nullptr);

    // Takes the caller's motor list and pulse widths: OK writes back the
    // ticked motors and both values, Cancel empties the list. Only the listed
    // motors can be ticked, and they start ticked. Always true.
    bool Init(PEnabledMotors ApEnabledMotors, int* ApPPMMinValue, int* ApPPMMaxValue);

    int ModalResult() const { return FModalResult; }
    // Stores the result and ends the hosting window's modal run.
    void SetModalResult(int result);

    void btnOKClick();
    void btnCancelClick();
    void bntSaveScreenshotClick();

    QWidget* pnlTop;
    QLabel* lblCalToMinPPM;
    QSpinBox* sedCalToMinPPM;
    QLabel* lblCalToMaxPPM;
    QSpinBox* sedCalToMaxPPM;
    QGroupBox* grpMotors;
    std::array<QLabel*, 9> lblMotorAr{};   // 1..8
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* bntSaveScreenshot;
    // The box of motor 1..8.
    QCheckBox* cbxMotor(int motor) const { return FcbxMotorsAr[size_t(motor)]; }

private:
    std::array<QCheckBox*, 9> FcbxMotorsAr{};   // 1..8
    PEnabledMotors FpEnabledMotors = nullptr;
    int* FpPPMMinValue = nullptr;
    int* FpPPMMaxValue = nullptr;
    int FModalResult = 0;
};

// Motors: in, the motors that may be calibrated; out, the ones chosen (empty
// on Cancel). MinValue and MaxValue: the proposed values in, the chosen out.
// Returns 1 after OK, 2 after Cancel.
int ShowCalibrateESCStart(TEnabledMotors& Motors, int& MinValue, int& MaxValue);
