/*
 * Checks the settings cipher from the inside out. The two 8-byte block functions are held against
 * a known answer and a separately written XTEA, then whole settings blocks against stored fixture
 * files, and finally salt handling, round trips and refusals are tried alone. The flash functions
 * work in place and change the buffer's length, so the tests keep or reload the original bytes for
 * comparison. A fixed salt is passed where exact bytes matter; without it two calls give different
 * output, and only a round trip can be checked.
 */
#include "Abort.h"
#include "ScriptedUi.h"
#include "SettingsCipher.h"
#include "SettingsFixtures.h"
#include "SysParam.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

// Textbook XTEA, written apart from the production code.
void ReferenceXtea(uint32_t v[2], const uint32_t key[4])
{
    uint32_t v0 = v[0], v1 = v[1], sum = 0;
    const uint32_t delta = 0x9E3779B9;
    for (int i = 0; i < 32; ++i) {
        // The order inside the round matters: v0 uses sum before delta is added, v1 uses it after.
        // In the first round sum is 0, so v0 takes key[0]; then sum is 0x9E3779B9, whose bits 11
        // and 12 are both set, so v1 takes key[3].
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        sum += delta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    v[0] = v0;
    v[1] = v1;
}

TEST(SettingsCipherTest, VariantBIsPlainTea)
{
    const uint32_t zeroKey[4] = {0, 0, 0, 0};
    uint32_t y = 0, z = 0;
    SettingsCipher::EncipherB(y, z, zeroKey);
    EXPECT_EQ(y, 0x41EA3A0Au);
    EXPECT_EQ(z, 0x94BAA940u);
    // Both functions change the words in place, so this call starts from the ciphertext left by
    // the one above.
    SettingsCipher::DecipherB(y, z, zeroKey);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(z, 0u);
}

TEST(SettingsCipherTest, VariantAIsXteaWithTheAddressAddedToEveryKeyWord)
{
    // A fixed seed gives the same keys and plaintexts on every run, so a failure can be repeated.
    QRandomGenerator rng(4711);
    for (uint16_t address : {uint16_t(0), uint16_t(0x7C00), uint16_t(0x7C08), uint16_t(0xF8F8), uint16_t(0xFFF8)}) {
        for (int round = 0; round < 20; ++round) {
            uint32_t key[4], shifted[4];
            for (int i = 0; i < 4; ++i) {
                key[i] = rng.generate();
                // The sum wraps at 32 bits, for example 0xFFFFFFFF + 0x7C00 gives 0x7BFF. The
                // cipher has to wrap in the same way.
                shifted[i] = key[i] + address;
            }
            uint32_t ref[2] = {rng.generate(), rng.generate()};
            // Copied before the reference runs, because ReferenceXtea overwrites ref with its
            // result.
            uint32_t y = ref[0], z = ref[1];
            ReferenceXtea(ref, shifted);
            SettingsCipher::EncipherA(y, z, key, address);
            ASSERT_EQ(y, ref[0]) << address;
            ASSERT_EQ(z, ref[1]) << address;
        }
    }
}

TEST(SettingsCipherTest, Regions)
{
    // The addresses sit on both sides of each border. With Is64k false region 1 is 0x7C00 to
    // 0x7FFF, with Is64k true it is 0xF800 to 0xFEFF; region 0 lies below it and region 2 above.
    struct {
        uint16_t Address;
        bool Is64k;
        int Region;
    } cases[] = {
        {0x7BFF, false, 0}, {0x7C00, false, 1}, {0x7FFF, false, 1}, {0x8000, false, 2},
        {0xF7FF, true, 0},  {0xF800, true, 1},  {0xFEFF, true, 1},  {0xFF00, true, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CipherRegion(c.Address, c.Is64k), c.Region) << std::hex << c.Address;
}

// The fixture files were made by an independent implementation with the same
// salt: equal bytes pin keys, rounds, addresses and salt layout.
TEST(SettingsCipherTest, EncipheringMatchesTheIndependentFixtures)
{
    for (const char* prefix : {"f051", "g071", "mm32"}) {
        const TBlockParams params = FixtureParams(QLatin1String(prefix));
        const QByteArray plain = MakePlainBlock(params);
        // Checked first and fatally: if the block builder and the fixture disagree, a cipher
        // mismatch below would point at the wrong code.
        ASSERT_EQ(plain, LoadFixture(QLatin1String(prefix) + QStringLiteral("_plain.bin"))) << prefix;
        const QString enc = QLatin1String(prefix) + (MCUUsesT2(params.McuId) ? QStringLiteral("_enc_b.bin") : QStringLiteral("_enc_a.bin"));
        EXPECT_EQ(EncipherBlock(plain, params.McuId), LoadFixture(enc)) << prefix;
    }
}

TEST(SettingsCipherTest, DecipheringRestoresTheFixtures)
{
    struct {
        const char* File;
        const char* Plain;
        bool UseT2;
        uint16_t Start;
        bool Alternate, Is64k;
    } cases[] = {
        {"f051_enc_a.bin", "f051_plain.bin", false, 0x7C00, false, false},
        {"f051_enc_a_alt.bin", "f051_plain.bin", false, 0x7C00, true, false},
        {"g071_enc_a.bin", "g071_plain.bin", false, 0xF800, false, true},
        {"mm32_enc_b.bin", "mm32_plain.bin", true, 0x7C00, false, false},
        {"mm32_enc_b_alt.bin", "mm32_plain.bin", true, 0x7C00, true, false},
    };
    for (const auto& c : cases) {
        QByteArray data = LoadFixture(QLatin1String(c.File));
        // 256 bytes are 32 groups of 2 salt and 6 data bytes, so deciphering leaves 32 x 6 = 192.
        ASSERT_EQ(data.size(), 256);
        DecryptFlashData(c.UseT2, data, c.Start, c.Alternate, c.Is64k);
        EXPECT_EQ(data, LoadFixture(QLatin1String(c.Plain))) << c.File;
        // The other key of the same variant gives something else.
        QByteArray wrong = LoadFixture(QLatin1String(c.File));
        // Needs its own fresh copy, since the call above has already replaced data with the
        // deciphered bytes.
        DecryptFlashData(c.UseT2, wrong, c.Start, !c.Alternate, c.Is64k);
        EXPECT_NE(wrong, LoadFixture(QLatin1String(c.Plain))) << c.File;
    }
}

TEST(SettingsCipherTest, SaltSitsBeforeEverySixDataBytes)
{
    // Above the settings section the salt stays in the deciphered output.
    QByteArray plain;
    for (int i = 0; i < 20; ++i)
        plain.append(char(i));
    QByteArray data = plain;
    // Address 0x8000 is region 2 here, which is why the salt can be seen after deciphering. The 20
    // data bytes split into 6 + 6 + 6 + 2, so the last group has only 4 bytes with its salt and
    // fills no 8-byte cipher block.
    EncryptFlashData(false, data, 0x8000, false, FixedSalt(0xE0));
    ASSERT_EQ(data.size(), 28);  // four salt pairs: offsets 0, 8, 16, 24
    DecryptFlashData(false, data, 0x8000, false, false);
    const QByteArray expected = QByteArray::fromHex("e0e1000102030405"
                                                    "e2e3060708090a0b"
                                                    "e4e50c0d0e0f1011"
                                                    "e6e71213");
    EXPECT_EQ(data.toHex(), expected.toHex());
}

// Salt removal runs in one pass; it must drop exactly the bytes that deleting
// two bytes at offsets 0, 6, 12, ... of the shrinking buffer drops, for every
// length (a last pair with nothing after it stays).
TEST(SettingsCipherTest, SaltRemovalDropsTheSaltPairs)
{
    auto reference = [](QByteArray data) {
        // Each removal moves the rest down by 2, so the pair first at offset 8 is now at 6. The
        // size is signed and read anew on each pass: an empty buffer gives -2 and ends at once,
        // and 10 bytes shrink to 8, where 6 < 6 stops the loop.
        for (qsizetype offset = 0; offset < data.size() - 2; offset += 6)
            data.remove(offset, 2);
        return data;
    };
    for (int len = 0; len <= 300; ++len) {
        QByteArray data(len, 0);
        // 37 is odd, so any 256 neighbouring bytes all differ and dropping a wrong one shows up.
        for (int i = 0; i < len; ++i)
            data[i] = char(i * 37 + 11);
        const QByteArray expected = reference(data);
        RemoveSalt(data);
        EXPECT_EQ(data.toHex(), expected.toHex()) << len;
    }
}

TEST(SettingsCipherTest, RoundTripsForEveryVariantAndSection)
{
    QByteArray block(192, 0);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7 + 3);
    for (bool useT2 : {false, true}) {
        for (bool is64k : {false, true}) {
            const uint16_t start = SetupSectionStart(is64k);
            QByteArray a = block;
            QByteArray b = block;
            EncryptFlashData(useT2, a, start, is64k);
            EncryptFlashData(useT2, b, start, is64k);
            ASSERT_EQ(a.size(), 256);
            EXPECT_NE(a, b) << "fresh salt on every call";
            // The two copies carry different salt, yet both must give the same block, because the
            // salt is dropped and not needed as input.
            DecryptFlashData(useT2, a, start, false, is64k);
            DecryptFlashData(useT2, b, start, false, is64k);
            EXPECT_EQ(a, block) << useT2 << is64k;
            EXPECT_EQ(b, block) << useT2 << is64k;
        }
    }
    // Lengths that leave a partial block behind.
    for (int len : {8, 9, 13, 50, 191}) {
        // Eight data bytes, for example, need two salt pairs and become 12 bytes: one full cipher
        // block and 4 bytes over.
        QByteArray data = block.left(len);
        EncryptFlashData(true, data, 0x7C00, false, FixedSalt());
        DecryptFlashData(true, data, 0x7C00, false, false);
        EXPECT_EQ(data, block.left(len)) << len;
    }
}

TEST(SettingsCipherTest, AddressBelowTheSectionIsRefused)
{
    QByteArray data(192, 'x');
    // 0x7BF8 is one 8-byte step below the 32k section. 0xF000 in the next call lies above that
    // section but below the 64k one at 0xF800, so the size flag decides.
    EXPECT_THROW(EncryptFlashData(false, data, 0x7BF8, false), EAbort);
    EXPECT_THROW(DecryptFlashData(false, data, 0xF000, false, true), EAbort);
    // Both refusals must come before the first change to the buffer.
    EXPECT_EQ(data, QByteArray(192, 'x'));
    ASSERT_EQ(TestUi().MessageTexts().size(), 2);
    EXPECT_TRUE(TestUi().MessageTexts()[0].startsWith(QStringLiteral("Address\n\n")));
}

TEST(SettingsCipherTest, ShortBuffers)
{
    // Enciphering fewer than 8 bytes fails loudly instead of emptying the buffer.
    QByteArray seven("1234567");
    EXPECT_THROW(EncryptFlashData(false, seven, 0x7C00, false), EAbort);
    EXPECT_EQ(seven, QByteArray("1234567"));
    EXPECT_EQ(TestUi().MessageTexts().size(), 1);
    QByteArray shortData("1234567");
    // Deciphering is lenient where enciphering is not: under 8 bytes it returns without an
    // exception and leaves the data as it was.
    DecryptFlashData(false, shortData, 0x7C00, false, false);
    EXPECT_EQ(shortData, QByteArray("1234567"));
}

} // namespace
