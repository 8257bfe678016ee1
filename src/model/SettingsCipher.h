#pragma once
// The two block ciphers of enciphered ESC settings: variant A is XTEA with the
// block's flash address added into the key term of both half-rounds, variant
// B is plain TEA. One 8-byte block is the pair (y, z) of little-endian words.
// The keys live in SysParam.cpp only; these routines take a caller's copy.

#include <cstdint>

namespace SettingsCipher {

constexpr uint32_t Delta = 0x9E3779B9u;
constexpr int Cycles = 32;

void EncipherA(uint32_t& y, uint32_t& z, const uint32_t k[4], uint16_t address);
void DecipherA(uint32_t& y, uint32_t& z, const uint32_t k[4], uint16_t address);
void EncipherB(uint32_t& y, uint32_t& z, const uint32_t k[4]);
void DecipherB(uint32_t& y, uint32_t& z, const uint32_t k[4]);

} // namespace SettingsCipher
