#pragma once
// One slider of the Motors page: a vertical track bar the user drags, a
// gauge with the output value the flight controller reports, and a head
// with the motor number ("M" for the master slider that moves all motors).
//
// The track bar's position is the output value minus the minimum command,
// so that the top of the slider is full throttle. A value from the flight
// controller never moves a slider the user is holding, and moves of a single
// step are shown but not reported to the owner.

#include <QFrame>
#include <cstdint>
#include <functional>

class QLabel;
class QProgressBar;
class QSlider;
class QWidget;

// Sender: the slider frame; MotorNum: 1..8, or 9 for the master.
using TNotifyMotorValueChangeEvent = std::function<void(QObject* Sender, uint8_t MotorNum)>;

class TfraMotorControl : public QFrame {
    Q_OBJECT
public:
    static constexpr int FrameWidth = 66;
    static constexpr int FrameHeight = 270;
    // Where the page is short of room the slider gives up travel, down to this.
    static constexpr int MinFrameHeight = 180;
    static constexpr uint8_t MasterMotorNum = 9;

    explicit TfraMotorControl(QWidget* owner = nullptr);

    void Init(uint8_t MotorNum, int MinCommand, int MaxThrottle);
    // Shows a value that came from the flight controller.
    void ValueToControls(int NewValue);
    // The user moved the track bar.
    void trkMotorTracking(QObject* Sender);

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    int ValuePPM() const { return FValuePPM; }
    void SetValuePPM(int Value) { ValueToControls(Value); }
    uint8_t MotorNum() const { return FMotorNum; }
    int MinCommand() const { return FMinCommand; }
    int MaxThrottle() const { return FMaxThrottle; }
    // The track bar position that stands for an output value.
    int PositionOf(int Value) const;
    TNotifyMotorValueChangeEvent OnValueChange() const { return FOnValueChange; }
    void SetOnValueChange(TNotifyMotorValueChangeEvent Value) { FOnValueChange = std::move(Value); }

    // The widget under the mouse pointer, asked before a value from the
    // flight controller moves the slider. Replaceable where no real pointer
    // can be placed.
    std::function<QWidget*()> WidgetUnderPointer;

    QLabel* lblHead = nullptr;
    QWidget* lytGauge = nullptr;
    QProgressBar* gauMotor = nullptr;
    QLabel* LblValue = nullptr;
    QSlider* trkMotor = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutParts();
    bool PointerOnTrackBar() const;
    void ShowValue(int Value);

    int FMinCommand = 0;
    int FMaxThrottle = 2000;
    int FThrottleRange = 2000;
    TNotifyMotorValueChangeEvent FOnValueChange;
    uint8_t FMotorNum = 0;
    bool FUpdating = false;
    int FValuePPM = 0;
    bool FActive = false;
};
