#include "FrameCalibrateESCStart.h"

int ShowCalibrateESCStart(TEnabledMotors& Motors, int&, int&)
{
    Motors.clear();
    return 2;
}
