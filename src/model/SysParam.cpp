/*
 * Enciphers and deciphers buffers of ESC flash data, choosing the key from the start address, the
 * cipher variant and the alternate flag. Enciphering puts two salt bytes before every six data
 * bytes and then runs the cipher over 8-byte blocks; deciphering runs it backwards and takes the
 * salt out again for the settings section. Counters that live on the same thread are told how many
 * bytes were deciphered.
 */
#include "SysParam.h"

#include "MsgDialogs.h"
#include "SettingsCipher.h"
#include "StringFormat.h"
#include "TorvanSConst.h"

#include <QRandomGenerator>
#include <cstring>
#include <openssl/crypto.h>

namespace {

// The keys are fixed by the ESC firmware. They stay here and nowhere else;
// nothing may log or show them or anything derived from them.
enum TKeyIndex { SettingsKeyA, AltSettingsKeyA, SettingsKeyB, AltSettingsKeyB, FlashKeyA, FlashKeyB, KeyCount };

// Rows are indexed by TKeyIndex, so both must keep the same order.
const uint8_t CipherKeys[KeyCount][16] = {
    {0xD0, 0x7B, 0x5E, 0x2A, 0x9C, 0x36, 0xF1, 0x8E, 0x4A, 0x0D, 0x7C, 0x5B, 0x92, 0xE3, 0xF6, 0x1C},
    {0x3F, 0x9A, 0x6D, 0x1C, 0x72, 0xE8, 0xB0, 0x5A, 0xD4, 0xC1, 0x97, 0x3E, 0x6B, 0x0F, 0x28, 0xA5},
    {0xA4, 0xC8, 0xE2, 0x06, 0x9D, 0xB1, 0x3F, 0x7E, 0x5C, 0x0A, 0x8D, 0x4B, 0x16, 0xF2, 0xE9, 0x7D},
    {0x6A, 0x1E, 0x8F, 0x3D, 0x0C, 0x57, 0xB9, 0xA2, 0x4E, 0x6D, 0x1F, 0x0C, 0x83, 0xB7, 0xA9, 0x52},
    {0x5B, 0x7D, 0x03, 0xE8, 0xC6, 0xA2, 0xF4, 0x9D, 0x0B, 0x81, 0xE6, 0xC7, 0xD2, 0x95, 0x3A, 0x4F},
    {0x8E, 0x24, 0xC9, 0xB0, 0x7A, 0x13, 0xD5, 0xF6, 0xE0, 0xC4, 0x8B, 0x29, 0xF7, 0xA1, 0xD3, 0x6E},
};

// The working copy of one key as four little-endian words; wiped on every exit.
class TKeyWords {
public:
    explicit TKeyWords(TKeyIndex index)
    {
        const uint8_t* b = CipherKeys[index];
        for (int i = 0; i < 4; ++i)
            k[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16
                   | uint32_t(b[4 * i + 3]) << 24;
    }
    // OPENSSL_cleanse is used because a plain memset of a dying object may be optimised away.
    // Copying is disabled so that no second copy of the words escapes this wipe.
    ~TKeyWords() { OPENSSL_cleanse(k, sizeof k); }
    TKeyWords(const TKeyWords&) = delete;
    TKeyWords& operator=(const TKeyWords&) = delete;

    uint32_t k[4];
};

// Region 2 has one key for each variant and ignores alternateKey; only the settings section has
// alternates.
TKeyIndex SelectKey(int region, bool useT2, bool alternateKey)
{
    if (region == 2)
        return useT2 ? FlashKeyB : FlashKeyA;
    if (useT2)
        return alternateKey ? AltSettingsKeyB : SettingsKeyB;
    return alternateKey ? AltSettingsKeyA : SettingsKeyA;
}

int RegionOrAbort(uint16_t address, bool is64k)
{
    const int region = CipherRegion(address, is64k);
    if (region == 0)
        ShowErrorAndAbort(QStringLiteral("Address"));
    return region;
}

// Going through unsigned bytes avoids sign extension of char and puts no alignment demand on p.
uint32_t ReadWord(const char* p)
{
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void WriteWord(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char(uint8_t(v >> (8 * i)));
}

// Runs the cipher over every whole 8-byte block; a trailing part stays as it is.
void CipherBlocks(QByteArray& data, uint16_t startAddress, const TKeyWords& key, bool useT2, bool encipher)
{
    char* p = data.data();
    const qsizetype blocks = data.size() / 8;
    for (qsizetype i = 0; i < blocks; ++i) {
        char* block = p + 8 * i;
        uint32_t y = ReadWord(block);
        uint32_t z = ReadWord(block + 4);
        // Variant A needs each block's own flash address, so a block deciphers only with the
        // address it was enciphered for. The second block of data at 0x1000 uses 0x1008.
        const auto address = uint16_t(startAddress + 8 * i);
        if (useT2)
            encipher ? SettingsCipher::EncipherB(y, z, key.k) : SettingsCipher::DecipherB(y, z, key.k);
        else
            encipher ? SettingsCipher::EncipherA(y, z, key.k, address) : SettingsCipher::DecipherA(y, z, key.k, address);
        WriteWord(block, y);
        WriteWord(block + 4, z);
    }
}

thread_local TDecipherByteCounter* ActiveDecipherCounter = nullptr;

} // namespace

// Remembers the counter that was active and takes its place, forming a chain for this thread.
// Counters must therefore end in reverse order of creation, on the thread that made them.
TDecipherByteCounter::TDecipherByteCounter()
    : FOuter(ActiveDecipherCounter)
{
    ActiveDecipherCounter = this;
}

TDecipherByteCounter::~TDecipherByteCounter()
{
    ActiveDecipherCounter = FOuter;
}

// Passes the amount outwards, so an enclosing counter includes what its inner ones counted.
void TDecipherByteCounter::Add(qint64 n)
{
    FBytes += n;
    if (FOuter)
        FOuter->Add(n);
}

// Gives 0 below the settings section, 1 inside it and 2 from its end address upwards; the end
// itself no longer belongs to the section.
int CipherRegion(uint16_t address, bool is64k)
{
    if (address < SetupSectionStart(is64k))
        return 0;
    if (address < SetupSectionEnd(is64k))
        return 1;
    return 2;
}

void EncryptFlashData(bool UseT2, QByteArray& Data, uint16_t StartAddress, bool Is64k, const TSaltSource& salt)
{
    // Emptying a short buffer would let a caller write nothing and think it
    // wrote something: refuse it instead.
    if (Data.size() < 8)
        ShowErrorAndAbort(Format(QStringLiteral("Unable to encipher %d bytes: at least 8 bytes are needed."),
                                 int(Data.size())));
    // The region follows from the start address alone and decides the key for the whole buffer, so
    // one call should cover data of one region.
    const int region = RegionOrAbort(StartAddress, Is64k);

    // Data grows while the loop runs, so each step of 8 spans two new salt bytes and six data
    // bytes: 12 bytes become 16. Salt must go in before the cipher runs, as it is enciphered with
    // the data.
    for (qsizetype offset = 0; offset < Data.size(); offset += 8) {
        char s[2];
        for (char& c : s)
            c = char(salt ? salt() : uint8_t(QRandomGenerator::global()->bounded(256)));
        Data.insert(offset, s, 2);
    }

    const TKeyWords key(SelectKey(region, UseT2, false));
    CipherBlocks(Data, StartAddress, key, UseT2, true);
}

void DecryptFlashData(bool UseT2, QByteArray& Data, uint16_t StartAddress, bool AlternateKey, bool Is64k)
{
    const int region = RegionOrAbort(StartAddress, Is64k);
    if (Data.size() < 8)
        return;
    // Only whole blocks count, since a tail is not deciphered: 20 bytes add 16.
    if (ActiveDecipherCounter)
        ActiveDecipherCounter->Add(Data.size() / 8 * 8);
    {
        // The inner scope wipes the key words as soon as the cipher is done.
        const TKeyWords key(SelectKey(region, UseT2, AlternateKey));
        CipherBlocks(Data, StartAddress, key, UseT2, false);
    }
    if (region == 1)
        RemoveSalt(Data);
}

void RemoveSalt(QByteArray& Data)
{
    // One pass: keep each 8-byte group's six data bytes. A last group of
    // salt alone (nothing after its two bytes) stays, as it always has.
    const qsizetype n = Data.size();
    // Groups move down within the same buffer and may overlap, hence memmove. 16 bytes shrink to
    // 12; 10 bytes shrink to 8, because the last two are kept.
    char* p = Data.data();
    qsizetype out = 0;
    for (qsizetype group = 0; group < n; group += 8) {
        const qsizetype from = group + 2 < n ? group + 2 : group;
        const qsizetype end = qMin(group + 8, n);
        std::memmove(p + out, p + from, size_t(end - from));
        out += end - from;
    }
    Data.truncate(out);
}
