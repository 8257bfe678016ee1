#include "FrameFCMotorControl.h"

#include "StringFormat.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

TfraMotorControl::TfraMotorControl(QWidget* owner) : QFrame(owner)
{
    // The page sets the height (FrameHeight where it has the room).
    setFixedWidth(FrameWidth);
    lblHead = new QLabel(this);
    lblHead->setObjectName(QStringLiteral("lblHead"));
    lblHead->setAlignment(Qt::AlignCenter);
    QFont font = lblHead->font();
    font.setPointSize(20);
    lblHead->setFont(font);

    lytGauge = new QWidget(this);
    lytGauge->setObjectName(QStringLiteral("lytGauge"));
    gauMotor = new QProgressBar(lytGauge);
    gauMotor->setObjectName(QStringLiteral("gauMotor"));
    gauMotor->setOrientation(Qt::Vertical);
    gauMotor->setTextVisible(false);
    LblValue = new QLabel(lytGauge);
    LblValue->setObjectName(QStringLiteral("LblValue"));
    LblValue->setAlignment(Qt::AlignCenter);
    LblValue->setAttribute(Qt::WA_TransparentForMouseEvents);

    trkMotor = new QSlider(Qt::Vertical, this);
    trkMotor->setObjectName(QStringLiteral("trkMotor"));
    trkMotor->setCursor(Qt::PointingHandCursor);
    trkMotor->setTickInterval(1);
    trkMotor->setSingleStep(1);
    // Qt's vertical sliders grow upwards: the position is the value above
    // the minimum command, so the top is full throttle.
    connect(trkMotor, &QSlider::valueChanged, this, [this] { trkMotorTracking(trkMotor); });
    resize(FrameWidth, FrameHeight);
    LayoutParts();

    WidgetUnderPointer = [] { return QApplication::widgetAt(QCursor::pos()); };
}

void TfraMotorControl::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    LayoutParts();
}

void TfraMotorControl::LayoutParts()
{
    // The head on top; gauge and track bar share the height below it.
    const int h = height();
    lblHead->setGeometry(0, 0, FrameWidth, 36);
    lytGauge->setGeometry(2, 40, 36, qMax(0, h - 44));
    gauMotor->setGeometry(0, 0, lytGauge->width(), lytGauge->height());
    LblValue->setGeometry(0, (lytGauge->height() - 20) / 2, lytGauge->width(), 20);
    trkMotor->setGeometry(40, 40, 24, qMax(0, h - 44));
}

void TfraMotorControl::Init(uint8_t MotorNum, int MinCommand, int MaxThrottle)
{
    FMotorNum = MotorNum;
    if (MotorNum == MasterMotorNum) {
        lblHead->setText(QStringLiteral("M"));
        lblHead->setToolTip(ExpandEscapes(QStringLiteral("Master controlls all Motors at once")));
        // The head shows a sign; a screen reader reads the slider's name.
        trkMotor->setAccessibleName(QStringLiteral("All motors"));
        gauMotor->hide();
        LblValue->hide();
    } else {
        lblHead->setText(QString::number(MotorNum));
        lblHead->setToolTip(QStringLiteral("Controlls Motor #") + QString::number(MotorNum));
        trkMotor->setAccessibleName(QStringLiteral("Motor ") + QString::number(MotorNum));
        gauMotor->show();
        LblValue->show();
    }
    FMinCommand = MinCommand;
    FMaxThrottle = MaxThrottle;
    FThrottleRange = FMaxThrottle - FMinCommand;
    // A new range may move the track bar: not the user's move.
    FUpdating = true;
    trkMotor->setRange(0, qMax(0, FThrottleRange));
    trkMotor->setValue(PositionOf(FValuePPM));
    FUpdating = false;
    gauMotor->setRange(MinCommand, MaxThrottle);
}

int TfraMotorControl::PositionOf(int Value) const
{
    if (Value <= 0 || Value < FMinCommand)
        return 0;
    return qMin(Value - FMinCommand, FThrottleRange);
}

void TfraMotorControl::SetActive(bool Value)
{
    FActive = Value;
    trkMotor->setEnabled(Value);
}

bool TfraMotorControl::PointerOnTrackBar() const
{
    if (!WidgetUnderPointer)
        return false;
    const QWidget* w = WidgetUnderPointer();
    return w && (w == trkMotor || trkMotor->isAncestorOf(w));
}

void TfraMotorControl::ShowValue(int Value)
{
    const int gauge = qBound(gauMotor->minimum(), Value, gauMotor->maximum());
    if (gauMotor->value() != gauge)
        gauMotor->setValue(gauge);
    const QString text = QString::number(Value);
    if (LblValue->text() != text)
        LblValue->setText(text);
}

void TfraMotorControl::ValueToControls(int NewValue)
{
    // A value from the flight controller never moves the slider under the
    // user's hand.
    if (PointerOnTrackBar())
        return;
    if (!(qAbs(NewValue - FValuePPM) > 1 || NewValue == FMinCommand || NewValue == FMaxThrottle || NewValue <= 0))
        return;
    if (NewValue <= 0 || NewValue < FMinCommand) {
        FValuePPM = 0;
        setEnabled(false);
    } else {
        FValuePPM = NewValue;
    }
    const int position = PositionOf(FValuePPM);
    if (trkMotor->value() != position) {
        FUpdating = true;
        trkMotor->setValue(position);
        FUpdating = false;
    }
    ShowValue(FValuePPM);
}

void TfraMotorControl::trkMotorTracking(QObject* Sender)
{
    if (Sender != trkMotor || FUpdating)
        return;
    const int v = trkMotor->value() + FMinCommand;
    ShowValue(v);
    // Single steps are shown, not sent; the ends of the range always are.
    if (qAbs(v - FValuePPM) > 1 || v == FMinCommand || v == FMaxThrottle) {
        FValuePPM = v;
        if (isEnabled() && FOnValueChange)
            FOnValueChange(this, FMotorNum);
    }
}
