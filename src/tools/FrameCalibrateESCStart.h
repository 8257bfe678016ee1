#pragma once
// The start dialog of the ESC throttle calibration: which motors, and the
// two pulse widths.

#include <cstdint>
#include <vector>

// Motor numbers 1..8 in ascending order.
using TEnabledMotors = std::vector<uint8_t>;

// Motors: in, the motors that may be calibrated; out, the ones chosen (empty
// on Cancel). MinValue and MaxValue: the proposed values in, the chosen out.
// Returns 1 after OK, 2 after Cancel.
int ShowCalibrateESCStart(TEnabledMotors& Motors, int& MinValue, int& MaxValue);
