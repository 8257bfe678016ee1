#pragma once
// Settings sections for tests and device emulators: a plain 192-byte block
// for any MCU, firmware revision and layout, the same block enciphered as the
// ESC stores it, and the fixture files under tests/fixtures/settings.
//
// Header only: the test support library sits below the model layer, so the
// code is compiled into the test programs and emulators that use it.
//
// Fixture files (made by an independent implementation of the cipher, salt
// bytes 0xA0, 0xA1, ... as FixedSalt gives them):
//   f051_plain.bin  STM32F051x6, 32 KiB, variant A, firmware 32.80, layout 46
//   g071_plain.bin  STM32G071x6, 64 KiB, variant A, firmware 32.83, layout 48
//   mm32_plain.bin  MM32SPIN05,  32 KiB, variant B, firmware 32.40, layout 41
//   f051_enc_a.bin, g071_enc_a.bin, mm32_enc_b.bin   enciphered with the settings key
//   f051_enc_a_alt.bin, mm32_enc_b_alt.bin           enciphered with the alternate key

#include "DeviceInfo.h"
#include "SysParam.h"
#include "TorvanSConst.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace SettingsFixtures {

struct TBlockParams {
    uint16_t McuId = 0x3306;  // STM32F051x6
    uint8_t Main = 32;
    uint8_t Sub = 80;
    uint8_t LayoutRev = 46;
    QByteArray Layout = "FIXTURE_ESC_32K";  // without the "#" marks
    QByteArray Name = "Fixture";            // Latin-1, at most 16 bytes
    uint8_t FlashCounter = 3;
};

inline void PutWord(QByteArray& b, int offset, uint16_t v)
{
    b[offset] = char(v & 0xFF);
    b[offset + 1] = char(v >> 8);
}

// A valid block: every parameter the layout revision has holds a value in
// range, so a read and a write give the same bytes back (but the flash counter).
inline QByteArray MakePlainBlock(const TBlockParams& params)
{
    QByteArray b(192, char(0xFF));
    const int lay = params.LayoutRev;
    auto put = [&b](int offset, uint8_t v) { b[offset] = char(v); };
    put(0, params.Main);
    put(1, params.Sub);
    put(2, params.LayoutRev);
    put(3, 1);     // direction normal
    put(4, 50);    // ramp-up power
    put(5, 24);    // PWM frequency (low PWM frequency from layout 46)
    put(6, 16);    // timing
    put(7, 2);     // demag
    PutWord(b, 8, 1040);
    PutWord(b, 10, 1500);
    PutWord(b, 12, 1960);
    put(14, 1);    // throttle calibration
    put(15, 140);  // temperature protection
    put(16, 30);   // low voltage 3.0 V (stored + 24)
    put(17, 0);    // current protection off
    put(18, 1);
    put(19, 0);
    put(20, 40);
    put(21, 80);
    PutWord(b, 22, 600);
    put(24, 0x0F);  // LEDs 1 and 2 on
    put(25, 0);
    put(47, params.FlashCounter);
    put(48, 0x23);  // voltage sense
    put(49, 60);    // current sense
    put(50, 1);     // LEDs red, green, blue, none
    put(51, 2);
    put(52, 3);
    put(53, 0);
    if (lay >= 46)
        put(34, lay >= 48 ? 49 : 48);  // from 48 the top value means "by RPM"
    if (lay >= 41) {
        put(26, 0);
        put(27, 105);
        put(28, 0x80);
        put(63, 1);
        const uint8_t notes[] = {0x12, 0x89, 0x3D, 0xFC};  // D5 1/8, A4 1/2, P1/128, P1/1
        std::memcpy(b.data() + 144, notes, sizeof notes);
    }
    if (lay >= 42) {
        put(29, 0);
        put(30, 0);
    }
    if (lay >= 43)
        put(31, 1);
    if (lay >= 44) {
        put(54, 16);
        put(55, 48);
    }
    if (lay >= 45) {
        put(32, 17);
        put(33, 5);
        put(62, 1);
    }
    const QByteArray layout = ("#" + params.Layout + "#").leftJustified(32, ' ', true);
    b.replace(64, 32, layout);
    const QByteArray mcu = "#Torvan_32*" + GetMCUName(params.McuId).toLatin1() + "#";
    b.replace(96, qMin(mcu.size(), qsizetype(32)), mcu.left(32));
    b.replace(128, 16, params.Name.leftJustified(16, ' ', true));
    return b;
}

// Salt bytes start, start + 1, ... (wrapping), the same on every call.
inline TSaltSource FixedSalt(uint8_t start = 0xA0)
{
    auto next = std::make_shared<uint8_t>(start);
    return [next] { return (*next)++; };
}

// The block as the ESC stores it: enciphered for the MCU's variant at the
// start of its settings section.
inline QByteArray EncipherBlock(const QByteArray& plain, uint16_t mcuId, const TSaltSource& salt = FixedSalt())
{
    QByteArray data = plain;
    const bool is64k = IsMCU_64k(mcuId);
    EncryptFlashData(MCUUsesT2(mcuId), data, SetupSectionStart(is64k), is64k, salt);
    return data;
}

// The MCU and layout revision each plain fixture was made with.
inline TBlockParams FixtureParams(const QString& prefix)
{
    TBlockParams params;
    if (prefix == QLatin1String("f051")) {
        params.Name = QByteArray("Fixt\xfcre F051");
    } else if (prefix == QLatin1String("g071")) {
        params.McuId = 0x4706;
        params.Sub = 83;
        params.LayoutRev = 48;
        params.Layout = "FIXTURE_ESC_64K";
        params.Name = "Fixture G071";
    } else if (prefix == QLatin1String("mm32")) {
        params.McuId = 0x3606;
        params.Sub = 40;
        params.LayoutRev = 41;
        params.Layout = "FIXTURE_ESC_MM32";
        params.Name = "Fixture MM32";
    } else {
        throw std::invalid_argument("unknown settings fixture");
    }
    return params;
}

#ifdef TORVAN_FIXTURES_DIR
// A file under tests/fixtures/settings; throws when it cannot be read.
inline QByteArray LoadFixture(const QString& name)
{
    QFile f(QStringLiteral(TORVAN_FIXTURES_DIR "/settings/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing settings fixture: " + name.toStdString());
    return f.readAll();
}
#endif

} // namespace SettingsFixtures
