/*
 * Enciphers or deciphers one block in place, as two words with wrapping 32-bit arithmetic. Each
 * decipher routine starts from the final sum and undoes the half-rounds last first, so a change to
 * the order, shifts or key choice in one routine must be mirrored in its partner.
 */
#include "SettingsCipher.h"

namespace SettingsCipher {

void EncipherA(uint32_t& y, uint32_t& z, const uint32_t k[4], uint16_t address)
{
    const uint32_t a = address;
    uint32_t sum = 0;
    for (int i = 0; i < Cycles; ++i) {
        // sum also picks the key word: the first cycle uses k[0] here and, once sum is 0x9E3779B9,
        // k[3] for z.
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3] + a);
        sum += Delta;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3] + a);
    }
}

void DecipherA(uint32_t& y, uint32_t& z, const uint32_t k[4], uint16_t address)
{
    const uint32_t a = address;
    uint32_t sum = Delta * uint32_t(Cycles);
    for (int i = 0; i < Cycles; ++i) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + k[(sum >> 11) & 3] + a);
        sum -= Delta;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + k[sum & 3] + a);
    }
}

void EncipherB(uint32_t& y, uint32_t& z, const uint32_t k[4])
{
    uint32_t sum = 0;
    for (int i = 0; i < Cycles; ++i) {
        sum += Delta;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
}

void DecipherB(uint32_t& y, uint32_t& z, const uint32_t k[4])
{
    uint32_t sum = Delta * uint32_t(Cycles);  // 0xC6EF3720
    for (int i = 0; i < Cycles; ++i) {
        z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        sum -= Delta;
    }
}

} // namespace SettingsCipher
