/*
 * Checks the table of microcontrollers and the lookups built on it. Row positions, ids and
 * properties are compared with fixed values, so inserting or moving a row shows up here. The table
 * has an "Unknown" row at 0, the other parts from 1 to 120 and the ARM parts from 121, and
 * FirstArmMCUidx marks that border for the ARM lookups. General lookups answer an unknown id with
 * a neutral value, while the ARM property lookups abort with a message.
 */
#include "Abort.h"
#include "DeviceInfo.h"
#include "ScriptedUi.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceInfoTest, TableShape)
{
    // The size must be right before rows are indexed, so this one is an ASSERT. 121 rows before
    // the ARM parts and 12 ARM rows make 133.
    ASSERT_EQ(MCUInfoList.size(), 133);
    EXPECT_EQ(FirstArmMCUidx, 121);
    EXPECT_EQ(MCUInfoList[0].DeviceName, QStringLiteral("Unknown"));
    EXPECT_EQ(MCUInfoList[0].ID, 0);
    EXPECT_EQ(MCUInfoList[1].DeviceName, QStringLiteral("ATtiny13"));
    EXPECT_EQ(MCUInfoList[110].DeviceName, QStringLiteral("ATmega2561"));
    EXPECT_EQ(MCUInfoList[111].DeviceName, QStringLiteral("EFM8BB10F8G_x"));
    EXPECT_EQ(MCUInfoList[120].DeviceName, QStringLiteral("C8051F863-GM/IM"));
    // Rebuilding gives the same table, not a longer one.
    BuildMCUTable();
    EXPECT_EQ(MCUInfoList.size(), 133);
    EXPECT_EQ(FirstArmMCUidx, 121);
}

// The ARM rows decide section addresses, cipher variants and write order.
TEST(DeviceInfoTest, ArmRows)
{
    struct Row {
        const char* Name;
        uint16_t ID;
        int32_t Flash, Page;
        TMCUManufacturer Manuf;
        bool Last;
        uint8_t Enc;
    };
    // The order matters: entry i is compared with table row 121 + i.
    const Row rows[] = {
        {"STM32F031x6", 0x1F06, 32768, 1024, _ST, true, 1},  {"STM32L431x6", 0x2B06, 65536, 2048, _ST, false, 1},
        {"STM32F051x6", 0x3306, 32768, 1024, _ST, true, 1},  {"GD32F150x6", 0x3406, 32768, 1024, _GD, true, 1},
        {"GD32F350x6", 0x3506, 32768, 1024, _GD, true, 1},   {"STM32G071x6", 0x4706, 65536, 2048, _ST, false, 1},
        {"MM32SPIN05", 0x3606, 32768, 1024, _MM, false, 2},  {"AT32F415", 0x0F06, 65536, 1024, _AT, false, 1},
        {"AT32F421", 0x1506, 32768, 1024, _AT, true, 1},     {"CKS32F051x6", 0x2F06, 32768, 1024, _CK, true, 1},
        {"GD32E230x6", 0x3706, 32768, 1024, _GD, false, 1},  {"AT32F413", 0x0D06, 65536, 1024, _AT, false, 1},
    };
    for (int i = 0; i < 12; ++i) {
        const TMCUInfo& m = MCUInfoList[121 + i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(m.DeviceName, QLatin1String(r.Name));
        EXPECT_EQ(m.ID, r.ID);
        EXPECT_EQ(m.Flash, r.Flash);
        EXPECT_EQ(m.EEPROM, 0);
        EXPECT_EQ(m.SRAM, 8192);
        EXPECT_EQ(m.Page, r.Page);
        EXPECT_EQ(m.Torvan32Manuf, r.Manuf);
        EXPECT_EQ(m.SPSettingSectionFlashLast, r.Last);
        EXPECT_EQ(m.Enc, r.Enc);
        EXPECT_EQ(GetMCUEnc(r.ID), r.Enc);
        EXPECT_EQ(GetMCUManuf(r.ID), r.Manuf);
        EXPECT_EQ(IsSPSettingSectionFlashLast(r.ID), r.Last);
        // The 64k answer must agree with the flash column: true for 0x2B06 with 65536 bytes, false
        // for 0x3306 with 32768.
        EXPECT_EQ(IsMCU_64k(r.ID), r.Flash == 65536);
        // Only cipher variant 2 uses T2, which in these rows is the MM32SPIN05 alone.
        EXPECT_EQ(MCUUsesT2(r.ID), r.Enc == 2);
        EXPECT_TRUE(IsArmMCUid(r.ID));
    }
    // Rows before the ARM border carry neither a cipher variant nor a manufacturer. Row 0 is left
    // out of this check.
    for (int i = 1; i < FirstArmMCUidx; ++i) {
        EXPECT_EQ(MCUInfoList[i].Enc, 0) << i;
        EXPECT_EQ(MCUInfoList[i].Torvan32Manuf, _NO_MANUF) << i;
    }
}

TEST(DeviceInfoTest, Lookups)
{
    EXPECT_EQ(MCUInfoList[FindMCUidx(0x950F)].DeviceName, QStringLiteral("ATmega328P"));
    // An id without a row gives index 0, the "Unknown" row. GetMCUName below answers the same id
    // with an empty string instead of that row's name.
    EXPECT_EQ(FindMCUidx(0x9999), 0);
    // A three-byte signature is found by its low two bytes, so 0x1E950F leads to the row of
    // 0x950F. A value without the leading byte, such as 0xF310, works too.
    EXPECT_EQ(FindMCUidxBySignature(0x1E950F), FindMCUidx(0x950F));
    EXPECT_EQ(FindMCUidxBySignature(0xF310), FindMCUidx(0xF310));
    // Shared ids give the first row.
    EXPECT_EQ(GetMCUName(0x920A), QStringLiteral("ATmega48P"));
    EXPECT_EQ(GetMCUName(0x9007), QStringLiteral("ATtiny13"));
    EXPECT_EQ(GetMCUName(0x9999), QString());

    // A leading "m" in either case stands for "ATmega", and the result takes the table's spelling.
    // Names that lead to no row come back unchanged.
    EXPECT_EQ(NormalizeAVRName(QStringLiteral("m328p")), QStringLiteral("ATmega328P"));
    EXPECT_EQ(NormalizeAVRName(QStringLiteral("M8")), QStringLiteral("ATmega8"));
    EXPECT_EQ(NormalizeAVRName(QStringLiteral("mx")), QStringLiteral("mx"));
    EXPECT_EQ(NormalizeAVRName(QStringLiteral("m")), QStringLiteral("m"));

    // The short name is resolved first, then 0x1E is put before the row's id: m328p gives 0x950F
    // and so 0x1E950F. The EFM8 and STM32 parts return their id without that byte, and an unknown
    // name gives 0.
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("m328p")), 0x1E950Fu);
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("atmega8")), 0x1E9307u);
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("EFM8BB10F8G_x")), 0xE8B1u);
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("STM32F051x6")), 0x3306u);
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("m")), 0u);
    EXPECT_EQ(AVRSignatureByName(QStringLiteral("ATmega999")), 0u);

    EXPECT_EQ(FindTorvan32MCUidx(0), 0);
    // 0x3306 is the third ARM row, hence 121 + 2.
    EXPECT_EQ(FindTorvan32MCUidx(0x3306), 123);
    // Id 0 is the exception among ids without an ARM row: it gets neutral answers, where an
    // unregistered id would abort.
    EXPECT_EQ(GetMCUManuf(0), _NO_MANUF);
    EXPECT_EQ(GetMCUEnc(0), 0);
    EXPECT_FALSE(IsSPSettingSectionFlashLast(0));
    EXPECT_FALSE(IsMCU_64k(0));

    EXPECT_TRUE(IsArmMCUid(0x3306));
    // Sharing one byte with an ARM id is not enough: 0x9306 and 0x0006 have the low byte of
    // 0x3306, and 0x3307 has its high byte.
    EXPECT_FALSE(IsArmMCUid(0x9306));
    EXPECT_FALSE(IsArmMCUid(0x0006));
    EXPECT_FALSE(IsArmMCUid(0x3307));
}

TEST(DeviceInfoTest, UnregisteredArmIdEndsTheOperationWithAMessage)
{
    // AVR ids are no ARM rows: the search starts at the first ARM row.
    try {
        // 0x950F does have a row, that of the ATmega328P, but it lies before the ARM border and so
        // counts as unregistered here.
        GetMCUEnc(0x950F);
        FAIL() << "no abort";
    } catch (const EAbort& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Internal Error: MCU $950F is not registered!"));
    }
    // The abort carries the text and the user has also been shown it, exactly once.
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Internal Error: MCU $950F is not registered!")});
    EXPECT_THROW(IsMCU_64k(0x1234), EAbort);
    EXPECT_THROW(MCUUsesT2(0x0106), EAbort);
}

} // namespace
