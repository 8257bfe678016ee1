#pragma once
// The throttle linearity test dialog, opened from the Motors page.

class TFlightCtrlIntf;

// Shows the dialog modally; 0 when it refused to open.
int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf);
