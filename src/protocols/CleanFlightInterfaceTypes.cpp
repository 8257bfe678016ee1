/*
 * Decodes MSP answer payloads and maps variant and MCU ids to text, keeping no state between
 * calls. The lookups index fixed tables by enum value or id byte, so table order is part of the
 * contract. The decoders compute each field's offset from the motor number, which starts at 1, and
 * fetch the bytes through the MSP readers.
 */
#include "CleanFlightInterfaceTypes.h"

#include "MspFrame.h"

namespace {

struct TVariantRow {
    const char* Id;
    const char* Name;
};

// Rows are indexed by TFCVariant, so they must stay in enum order; a variant added after KISS also
// needs the loop and range checks moved.
const TVariantRow Variants[] = {
    {"", "Unknown"},        {"MWII", "MultiWii"}, {"BAFL", "Baseflight"}, {"CLFL", "Cleanflight"},
    {"BTFL", "Betaflight"}, {"INAV", "iNavFlight"}, {"RCFL", "Raceflight"}, {"DRON", "dRonin"},
    {"ARDU", "Ardupilot"},  {"KISS", "KISS"},
};

const char* const McuTypes[] = {
    "SIMULATOR", "F103", "F303", "F40X", "F411", "F446", "F722", "F745", "F746", "F765", "H750",
    "H743_REV_UNKNOWN", "H743_REV_Y", "H743_REV_X", "H743_REV_V",
};

} // namespace

TFCVariant FCVariantFromId(const QByteArray& id)
{
    // Row 0 is not searched: FCFW_UNKNOWN is purely the fallback when no id matches exactly, case
    // included.
    for (int v = MULTIWII; v <= KISS; ++v)
        if (id == Variants[v].Id)
            return TFCVariant(v);
    return FCFW_UNKNOWN;
}

QString FCVariantId(TFCVariant v)
{
    return v >= FCFW_UNKNOWN && v <= KISS ? QString::fromLatin1(Variants[v].Id) : QString();
}

QString FCVariantName(TFCVariant v)
{
    return QString::fromLatin1(Variants[v >= FCFW_UNKNOWN && v <= KISS ? v : FCFW_UNKNOWN].Name);
}

QString McuTypeName(uint8_t id)
{
    return id < std::size(McuTypes) ? QString::fromLatin1(McuTypes[id]) : QStringLiteral("Unknown MCU");
}

TMotorOutputs DecodeMotorOutputs(QByteArrayView payload, bool feature3D, uint16_t minRunCommand, uint16_t neutral3d)
{
    TMotorOutputs m;
    for (int motor = 1; motor <= FCMaxMotors; ++motor) {
        const uint16_t v = MspU16(payload, (motor - 1) * 2);
        m.Motor[motor] = v;
        // A zero output counts as neither active nor running, even in 3D mode, where it would
        // otherwise differ from neutral3d.
        if (v == 0)
            continue;
        m.Active[motor] = true;
        ++m.ActiveCount;
        // In 3D mode both directions count: with neutral 1500, outputs 1400 and 1600 are both
        // running.
        const bool running = feature3D ? v != neutral3d : v > minRunCommand;
        if (running) {
            m.Running[motor] = true;
            ++m.RunningCount;
        }
    }
    return m;
}

int DecodeMotorTelemetry(QByteArrayView payload, TFC_ESC_TLM_DATA& data, uint32_t& cumulativeRpm)
{
    constexpr int RecordSize = 13;
    cumulativeRpm = 0;
    const int count = MspU8(payload, 0);
    // The count byte may exceed the array, so storing stops at motor 8 while the returned count
    // stays unclamped.
    for (int motor = 1; motor <= count && motor <= FCMaxMotors; ++motor) {
        // Records follow the count byte: motor 1 starts at offset 1, motor 2 at 14.
        const int at = 1 + (motor - 1) * RecordSize;
        TFC_ESC_Tlm& t = data[motor];
        t.RPM = MspU32(payload, at);
        t.IVP = MspU16(payload, at + 4);
        t.TEMP = MspU8(payload, at + 6);
        t.VOLT = MspU16(payload, at + 7);
        t.CUR = MspU16(payload, at + 9);
        t.CONS = MspU16(payload, at + 11);
        cumulativeRpm += t.RPM;
    }
    return count;
}

int DecodeEscSensorData(QByteArrayView payload, uint8_t poleCount, TFC_ESC_TLM_DATA& data, uint32_t& cumulativeRpm)
{
    constexpr int RecordSize = 3;
    cumulativeRpm = 0;
    const int count = MspU8(payload, 0);
    for (int esc = 1; esc <= count && esc <= FCMaxMotors; ++esc) {
        const int at = 1 + (esc - 1) * RecordSize;
        // Only TEMP and RPM are written here; the other fields keep their earlier values.
        TFC_ESC_Tlm& t = data[esc];
        t.TEMP = MspU8(payload, at);
        uint32_t rpm = uint32_t(MspU16(payload, at + 1)) * 100;
        // Multiplying first keeps precision: raw 210 with 14 poles gives 21000 * 2 / 14 = 3000.
        // Without a pole count the electrical RPM stays.
        if (poleCount != 0)
            rpm = rpm * 2 / poleCount;
        t.RPM = rpm;
        cumulativeRpm += rpm;
    }
    return count;
}

QByteArray TakeLengthPrefixedText(QByteArrayView payload, int& pos)
{
    // Parking pos at the end makes further reads return empty texts too.
    if (pos < 0 || pos >= payload.size()) {
        pos = int(payload.size());
        return {};
    }
    const int len = MspU8(payload, pos);
    ++pos;
    // A length of 10 with 4 bytes left yields those 4.
    const int n = qMin(len, int(payload.size()) - pos);
    const QByteArray text = payload.sliced(pos, n).toByteArray();
    pos += n;
    return text;
}

QString MspPrintable(QByteArrayView bytes)
{
    QString s;
    for (char c : bytes)
        if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F)
            s += QLatin1Char(c);
    return s;
}
