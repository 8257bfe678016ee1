/*
 * Asks for the motors and the two pulse widths of an ESC calibration, working directly on
 * variables of the caller. Init keeps the three pointers and fills the controls from them, and OK
 * writes the choices back through the same pointers, so the variables must outlive the dialog.
 * Both buttons finish through SetModalResult, which ends the hosting window's modal run.
 * ShowCalibrateESCStart wraps the whole sequence and reduces every ending to OK or Cancel.
 */
#include "FrameCalibrateESCStart.h"

#include "Abort.h"
#include "FormModalDlg.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "Torvan.h"
#include "TorvanParameters.h"
#include "UiService.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 340;
constexpr int FrameHeight = 210;
constexpr int BottomHeight = 44;
// The minimum pulse stays below, the maximum above the middle of the range.
constexpr int MinPPMUpperLimit = 1520;
constexpr int MaxPPMLowerLimit = 1480;

} // namespace

// Builds the controls only; ranges, values and ticks come from Init, which has to run before the
// dialog is of use.
TfraCalibrateESCStart::TfraCalibrateESCStart(QWidget* AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Calibrate_ESC"));

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    lblCalToMinPPM = new QLabel(QStringLiteral("Calibrate To Minimum:"), pnlTop);
    sedCalToMinPPM = new QSpinBox(pnlTop);
    sedCalToMinPPM->setObjectName(QStringLiteral("sedCalToMinPPM"));
    lblCalToMaxPPM = new QLabel(QStringLiteral("Calibrate To Maximum:"), pnlTop);
    sedCalToMaxPPM = new QSpinBox(pnlTop);
    sedCalToMaxPPM->setObjectName(QStringLiteral("sedCalToMaxPPM"));
    lblCalToMinPPM->setBuddy(sedCalToMinPPM);
    lblCalToMaxPPM->setBuddy(sedCalToMaxPPM);
    auto* top = new QGridLayout(pnlTop);
    top->addWidget(lblCalToMinPPM, 0, 0);
    top->addWidget(sedCalToMinPPM, 0, 1);
    top->addWidget(lblCalToMaxPPM, 1, 0);
    top->addWidget(sedCalToMaxPPM, 1, 1);

    grpMotors = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    grpMotors->setObjectName(QStringLiteral("grpMotors"));
    auto* motors = new QGridLayout(grpMotors);
    motors->setVerticalSpacing(0);
    QFont numberFont = font();
    numberFont.setBold(true);
    numberFont.setPointSize(16);
    for (int n = 1; n <= 8; ++n) {
        auto* label = new QLabel(QString::number(n), grpMotors);
        label->setObjectName(QStringLiteral("lblMotor%1").arg(n));
        label->setFont(numberFont);
        auto* box = new QCheckBox(grpMotors);
        box->setObjectName(QStringLiteral("cbxMotor%1").arg(n));
        motors->addWidget(label, 0, n - 1, Qt::AlignHCenter);
        motors->addWidget(box, 1, n - 1, Qt::AlignHCenter);
        // Motor numbers index the arrays directly, so slot 0 stays null and motor 8 needs the
        // ninth element. The grid columns count from 0, hence n - 1 above.
        lblMotorAr[size_t(n)] = label;
        FcbxMotorsAr[size_t(n)] = box;
    }

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(BottomHeight);
    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), pnlBottom);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this, Cancel inside a dialog would become the default button when it gets the focus,
    // and Enter would cancel instead of confirming.
    btnCancel->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout(pnlBottom);
    buttons->addWidget(bntSaveScreenshot);
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 0);
    main->addWidget(pnlTop);
    main->addWidget(grpMotors, 1);
    main->addWidget(pnlBottom);
    resize(FrameWidth, FrameHeight);

    // The handlers run inside CatchAbort because an exception must not travel out of a slot into
    // Qt's event loop.
    connect(btnOK, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnCancelClick(); }); });
    connect(bntSaveScreenshot, &QPushButton::clicked, this,
            [this] { CatchAbort([this] { bntSaveScreenshotClick(); }); });
}

// Each pointer may be null: its control then gets a fallback, and the button handlers skip the
// write.
bool TfraCalibrateESCStart::Init(PEnabledMotors ApEnabledMotors, int* ApPPMMinValue, int* ApPPMMaxValue)
{
    FpEnabledMotors = ApEnabledMotors;
    FpPPMMinValue = ApPPMMinValue;
    FpPPMMaxValue = ApPPMMaxValue;
    const TTorvan settings;

    const int minValue = ApPPMMinValue ? *ApPPMMinValue : 0;
    // The proposed minimum is also the lower limit, so the user can raise it but not go below it.
    // The range is set before the value, since a new QSpinBox ends at 99. A proposal above 1520
    // leaves itself as the one possible value.
    sedCalToMinPPM->setRange(minValue, MinPPMUpperLimit);
    sedCalToMinPPM->setValue(minValue);

    sedCalToMaxPPM->setRange(MaxPPMLowerLimit, settings.GetParameterMax(Eep_Pgm_Max_Throttle_ID));
    // Without a proposal the 0 is clamped to the lower limit, and the box shows 1480.
    sedCalToMaxPPM->setValue(ApPPMMaxValue ? *ApPPMMaxValue : 0);

    // Everything is cleared first, so a second Init keeps no tick from an earlier list.
    for (int n = 1; n <= 8; ++n) {
        FcbxMotorsAr[size_t(n)]->setChecked(false);
        FcbxMotorsAr[size_t(n)]->setEnabled(false);
    }
    if (ApEnabledMotors) {
        for (uint8_t motor : *ApEnabledMotors) {
            // Numbers outside 1..8 would index past the boxes or hit the empty slot 0. From {1, 3,
            // 9} motors 1 and 3 are enabled and ticked, and 9 is passed over; a duplicate has no
            // further effect.
            if (motor < 1 || motor > 8)
                continue;
            FcbxMotorsAr[motor]->setEnabled(true);
            FcbxMotorsAr[motor]->setChecked(true);
        }
    }
    return true;
}

void TfraCalibrateESCStart::SetModalResult(int result)
{
    FModalResult = result;
    SetHostModalResult(this, result);
}

void TfraCalibrateESCStart::btnOKClick()
{
    // The list is rebuilt in ascending order: {1, 2, 3, 4} with motor 2 unticked becomes {1, 3,
    // 4}. With nothing ticked it ends empty although the result is still mrOk, so an empty list
    // alone does not mean Cancel.
    if (FpEnabledMotors) {
        FpEnabledMotors->clear();
        for (int n = 1; n <= 8; ++n)
            if (FcbxMotorsAr[size_t(n)]->isChecked())
                FpEnabledMotors->push_back(uint8_t(n));
    }
    // Whole-number boxes: their values need no rounding.
    if (FpPPMMaxValue)
        *FpPPMMaxValue = sedCalToMaxPPM->value();
    if (FpPPMMinValue)
        *FpPPMMinValue = sedCalToMinPPM->value();
    // Comes last, so that the caller's variables are complete before the modal run is told to end.
    SetModalResult(mrOk);
}

void TfraCalibrateESCStart::btnCancelClick()
{
    // Only the list is emptied; both pulse widths keep the values the caller passed in.
    if (FpEnabledMotors)
        FpEnabledMotors->clear();
    SetModalResult(mrCancel);
}

void TfraCalibrateESCStart::bntSaveScreenshotClick()
{
    // When the frame is itself the top-level window there is no dialog around it to capture, and
    // nothing is saved.
    if (window() != this)
        SaveScreenshot(window(), objectName(), QString());
}

int ShowCalibrateESCStart(TEnabledMotors& Motors, int& MinValue, int& MaxValue)
{
    auto* frame = new TfraCalibrateESCStart;
    // Starts as mrCancel, so a frame that is not shown counts as cancelled.
    int result = mrCancel;
    if (frame->Init(&Motors, &MinValue, &MaxValue))
        result = ShowModalDlg(DialogMainWindow(), frame);
    delete frame;
    // Escape and the close control end the dialog without its Cancel button:
    // they choose no motor either.
    if (result != mrOk) {
        // Any result other than mrOk ends up here, so callers need to tell just two values apart.
        Motors.clear();
        result = mrCancel;
    }
    return result;
}
