#pragma once
// The alternate speed test dialog, opened from the Motors page.

class TFlightCtrlIntf;

// Shows the dialog modally; 0 when it refused to open.
int ShowAltSpeedTest(TFlightCtrlIntf* CFIntf);
