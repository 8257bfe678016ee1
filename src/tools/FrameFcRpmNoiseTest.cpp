#include "FrameFcRpmNoiseTest.h"

int ShowRpmNoiseTest(TFlightCtrlIntf*)
{
    return 0;
}
