#pragma once
#include <cstdint>

// True when bit (bit mod 32) of value is set.
inline bool IsBitSet(int32_t value, uint8_t bit)
{
    return (uint32_t(value) >> (bit % 32)) & 1u;
}
