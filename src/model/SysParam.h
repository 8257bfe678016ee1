#pragma once
// Enciphering and deciphering of data for ESCs that keep their settings
// section (and the flash above it) enciphered. Which round function applies
// follows the MCU (variant A or B, UseT2 for B); which key applies follows the
// flash address the buffer belongs to.

#include <QByteArray>
#include <cstdint>
#include <functional>

// Draws one salt byte (0..255). Tests inject a fixed sequence.
using TSaltSource = std::function<uint8_t()>;

// 0 below the settings section, 1 inside it, 2 above it.
int CipherRegion(uint16_t address, bool is64k);

// Enciphers Data in place for the flash address StartAddress: two salt bytes
// go before every six data bytes (192 bytes become 256), then every whole
// 8-byte block is enciphered. Without a salt source the system generator
// draws the salt. An address below the settings section, or fewer than 8
// bytes, shows an error and ends the running operation (silent abort).
void EncryptFlashData(bool UseT2, QByteArray& Data, uint16_t StartAddress, bool Is64k,
                      const TSaltSource& salt = TSaltSource());

// Deciphers Data in place. Inside the settings section AlternateKey selects
// the alternate key and the salt is removed (256 bytes become 192); above it
// the salt stays. Fewer than 8 bytes are left as they are.
void DecryptFlashData(bool UseT2, QByteArray& Data, uint16_t StartAddress, bool AlternateKey, bool Is64k);

// Removes the salt from deciphered settings data in place: the two bytes at
// the start of every 8 bytes, except a last pair with nothing after it.
void RemoveSalt(QByteArray& Data);

// Counts, while it lives, the bytes that DecryptFlashData deciphers on this
// thread: shows how much of a buffer a caller hands to the cipher.
class TDecipherByteCounter {
public:
    TDecipherByteCounter();
    ~TDecipherByteCounter();
    TDecipherByteCounter(const TDecipherByteCounter&) = delete;
    TDecipherByteCounter& operator=(const TDecipherByteCounter&) = delete;

    qint64 Bytes() const { return FBytes; }
    void Add(qint64 n);

private:
    qint64 FBytes = 0;
    TDecipherByteCounter* FOuter;
};
