// The pure decoders of the flight-controller link: motor outputs, the two
// telemetry answers and the length-prefixed board texts.

#include "CleanFlightInterfaceTypes.h"
#include "MspFrame.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

QByteArray Motors(std::initializer_list<uint16_t> values)
{
    QByteArray p;
    for (uint16_t v : values)
        MspPutU16(p, v);
    return p;
}

TEST(FlightCtrlDecode, MotorOutputsActiveAndRunning)
{
    struct TCase {
        const char* What;
        QByteArray Payload;
        bool Feature3D;
        uint16_t MinRun;
        uint16_t Neutral;
        QList<int> Active;
        QList<int> Running;
    };
    // A motor is active when its output is not 0. Without 3D it runs above MinRun and Neutral
    // plays no part: 1100 runs though it is below 1460. With 3D it runs at a value off Neutral, so
    // 1000 counts although it does not exceed MinRun. The three-byte payload holds one whole value
    // and half of the next, which is dropped; the ninth value of the last case has no motor.
    const TCase cases[] = {
        {"stop command is active, not running", Motors({1000, 0, 1100, 0, 0, 0, 0, 0}), false, 1000, 1460, {1, 3}, {3}},
        {"3D: neutral stands, off neutral runs", Motors({1500, 1520, 1480, 0}), true, 1000, 1500, {1, 2, 3}, {2, 3}},
        {"3D: below neutral is running too", Motors({1000}), true, 1000, 1500, {1}, {1}},
        {"short payload leaves the rest 0", Motors({1200, 1200}).left(3), false, 1000, 1460, {1}, {1}},
        {"all eight", Motors({1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001, 1500}), false, 1000, 1460,
         {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const TCase& c : cases) {
        const TMotorOutputs m = DecodeMotorOutputs(c.Payload, c.Feature3D, c.MinRun, c.Neutral);
        QList<int> active, running;
        for (int motor = 1; motor <= 8; ++motor) {
            if (m.Active[motor])
                active << motor;
            if (m.Running[motor])
                running << motor;
        }
        EXPECT_EQ(active, c.Active) << c.What;
        EXPECT_EQ(running, c.Running) << c.What;
        EXPECT_EQ(m.ActiveCount, c.Active.size()) << c.What;
        EXPECT_EQ(m.RunningCount, c.Running.size()) << c.What;
    }
    // The 0 for motor 2 keeps its place, so 1100 stays with motor 3.
    const TMotorOutputs m = DecodeMotorOutputs(Motors({1000, 0, 1100}), false, 1000, 0);
    EXPECT_EQ(m.Motor[1], 1000);
    EXPECT_EQ(m.Motor[3], 1100);
}

TEST(FlightCtrlDecode, EscSensorSpeedBecomesMotorRpm)
{
    struct TCase {
        uint16_t Speed;
        uint8_t Poles;
        uint32_t Rpm;
    };
    // RPM is Speed * 100 divided by the pole pairs, rounded down: 123 with 14 poles is 12300 / 7 =
    // 1757. With 0 poles nothing is divided, and 65535 gives a result that needs more than 16
    // bits.
    const TCase cases[] = {{123, 14, 1757}, {123, 0, 12300}, {700, 14, 10000}, {65535, 2, 6553500}};
    for (const TCase& c : cases) {
        QByteArray p;
        MspPutU8(p, 1);
        MspPutU8(p, 41);
        MspPutU16(p, c.Speed);
        TFC_ESC_TLM_DATA data;
        // Starts at a value other than 0 to show that the decoder sets the sum instead of adding
        // to it.
        uint32_t sum = 99;
        EXPECT_EQ(DecodeEscSensorData(p, c.Poles, data, sum), 1);
        EXPECT_EQ(data[1].RPM, c.Rpm) << c.Speed << " " << int(c.Poles);
        EXPECT_EQ(data[1].TEMP, 41);
        EXPECT_EQ(sum, c.Rpm);
    }
}

TEST(FlightCtrlDecode, TelemetryOverwritesOnlyTheMotorsSentAndNeverMoreThanEight)
{
    TFC_ESC_TLM_DATA data;
    data[3].RPM = 777;
    QByteArray p;
    MspPutU8(p, 2);
    for (uint32_t rpm : {12000u, 13000u}) {
        MspPutU32(p, rpm);
        MspPutU16(p, 15);   // invalid share
        MspPutU8(p, 45);    // temperature
        MspPutU16(p, 1620); // voltage
        MspPutU16(p, 950);  // current
        MspPutU16(p, 88);   // consumption
    }
    uint32_t sum = 0;
    EXPECT_EQ(DecodeMotorTelemetry(p, data, sum), 2);
    EXPECT_EQ(sum, 25000u);
    // The struct has the temperature first, while the payload starts each record with the RPM.
    EXPECT_EQ(data[2], (TFC_ESC_Tlm{45, 13000, 15, 1620, 950, 88}));
    EXPECT_EQ(data[3].RPM, 777u);

    // A count byte past 8 from the outside stores eight and reads the rest as nothing.
    QByteArray many;
    MspPutU8(many, 200);
    for (int i = 0; i < 200; ++i) {
        MspPutU8(many, uint8_t(i));
        MspPutU16(many, 1);
    }
    TFC_ESC_TLM_DATA all;
    // The count byte is returned as sent, not clamped. Record i = 7 lands in motor 8, and eight
    // speeds of 1 at 0 poles sum to 8 * 100 = 800.
    EXPECT_EQ(DecodeEscSensorData(many, 0, all, sum), 200);
    EXPECT_EQ(all[8].TEMP, 7);
    EXPECT_EQ(sum, 800u);
}

TEST(FlightCtrlDecode, LengthPrefixedTextsAreClampedToThePayload)
{
    // The literal is split because the letters after each escape are hex digits and would be read
    // into it; the explicit 7 leaves out the terminating zero.
    const QByteArray p = QByteArray("\x03" "abc" "\x09" "de", 7);
    int pos = 0;
    EXPECT_EQ(TakeLengthPrefixedText(p, pos), "abc");
    EXPECT_EQ(pos, 4);
    // The length byte says 9 but two bytes are left, so pos stops at 5 + 2 = 7.
    EXPECT_EQ(TakeLengthPrefixedText(p, pos), "de");
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(TakeLengthPrefixedText(p, pos), "");
    EXPECT_EQ(pos, 7);
}

TEST(FlightCtrlDecode, VariantsAndMcuNames)
{
    EXPECT_EQ(FCVariantFromId("BTFL"), BETAFLIGHT);
    EXPECT_EQ(FCVariantFromId("INAV"), INAVFLIGHT);
    EXPECT_EQ(FCVariantFromId("XXXX"), FCFW_UNKNOWN);
    EXPECT_EQ(FCVariantName(ARDUPILOT), "Ardupilot");
    EXPECT_EQ(FCVariantName(FCFW_UNKNOWN), "Unknown");
    EXPECT_EQ(McuTypeName(3), "F40X");
    EXPECT_EQ(McuTypeName(14), "H743_REV_V");
    // An id without a name still gives a text, as the unknown variant does.
    EXPECT_EQ(McuTypeName(15), "Unknown MCU");
}

} // namespace
