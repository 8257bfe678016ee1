#pragma once
// Texts a parameter-set file may hold for a whole-number box, and what the
// box shows after each. One table for the conversion on its own (under the
// undefined behaviour sanitizer) and for the set files of the three motor
// test dialogs.

struct TSpinTextCase {
    enum TWant { Exact, AtMin, AtMax, KeepsOld };
    const char* Text;
    TWant Want;
    int Value = 0; // for Exact

    // For a box of range min..max showing old (old, min and max differ
    // from every Exact value below).
    int Expected(int min, int max, int old) const
    {
        switch (Want) {
        case Exact: return Value;
        case AtMin: return min;
        case AtMax: return max;
        case KeepsOld: break;
        }
        return old;
    }
};

// Exact values lie in 1000..2000, inside every box the tests use.
inline constexpr int SpinCaseOld = 1400;
inline const TSpinTextCase SpinTextCases[] = {
    // Finite, far beyond int: clamped to the box before any conversion.
    {"1e300", TSpinTextCase::AtMax},
    {"-1e300", TSpinTextCase::AtMin},
    {"3e9", TSpinTextCase::AtMax},
    {"-3e9", TSpinTextCase::AtMin},
    {"3000000000", TSpinTextCase::AtMax},
    {"$FFFFFFFFFF", TSpinTextCase::AtMax},
    {"1e-300", TSpinTextCase::AtMin},
    // Not finite, or no number at all: the box keeps its value.
    {"inf", TSpinTextCase::KeepsOld},
    {"-inf", TSpinTextCase::KeepsOld},
    {"nan", TSpinTextCase::KeepsOld},
    {"-nan", TSpinTextCase::KeepsOld},
    {"1e400", TSpinTextCase::KeepsOld},
    {"", TSpinTextCase::KeepsOld},
    {"fast", TSpinTextCase::KeepsOld},
    {"12 34", TSpinTextCase::KeepsOld},
    // Numbers in the range: halves to even.
    {"1234", TSpinTextCase::Exact, 1234},
    {" 1234 ", TSpinTextCase::Exact, 1234},
    {"1500.5", TSpinTextCase::Exact, 1500},
    {"1501.5", TSpinTextCase::Exact, 1502},
    {"1234,4", TSpinTextCase::Exact, 1234},
    {"1.7505e3", TSpinTextCase::Exact, 1750},
    {"$5DC", TSpinTextCase::Exact, 1500},
    {"0x5dd", TSpinTextCase::Exact, 1501},
};
