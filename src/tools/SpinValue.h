#pragma once
// Whole numbers for the spin boxes of the motor test dialogs: from a box's
// value, and from the text a parameter-set file holds for a box. Qt Core
// only, so that a small test program can run it under the undefined
// behaviour sanitizer without the rest of the program.

#include <QString>

// Half to even (std::nearbyint under the default rounding mode), as every
// whole number taken from a spin box. A double becomes an int only inside
// int's range: beyond it the nearest end is taken, NaN gives 0.
int RoundSpin(double value);

// The value a whole-number box of range min..max takes from text: a decimal
// number ("." or "," before the fraction, an exponent allowed) or a "$" or
// "0x" hexadecimal one. A finite number is clamped to the range first, then
// rounded half to even. Text that is no number, and infinities and NaN,
// leave the box as it is: current comes back.
int SpinValueFromText(const QString& text, double min, double max, int current);
