#include "FrameFCThrottleLinearity.h"

int ShowThrottleLinearityTest(TFlightCtrlIntf*)
{
    return 0;
}
