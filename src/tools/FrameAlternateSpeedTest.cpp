#include "FrameAlternateSpeedTest.h"

int ShowAltSpeedTest(TFlightCtrlIntf*)
{
    return 0;
}
