// The ESC throttle calibration run by the Motors page.

#include "FrameFCMotorTest.h"

bool TfraCFMotorTest::SetCalibrationMotors(const TEnabledMotors& Motors, int Value)
{
    Q_UNUSED(Motors);
    Q_UNUSED(Value);
    return false;
}

void TfraCFMotorTest::btnCalibrateESCClick()
{
}
