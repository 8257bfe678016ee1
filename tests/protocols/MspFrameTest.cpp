// MSP version 1 frames: building, parsing with resynchronisation, and the
// open-length answer that ends at the line's silence.

#include "MspCommands.h"
#include "MspFrame.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// A frame is "$M", a direction character, size, command, payload and checksum, the last being the
// XOR of size, command and payload. For MSP_REBOOT that is 01 ^ 44 ^ 00 = 45.
TEST(MspFrame, BuildsRequestsByteExact)
{
    struct TCase {
        uint8_t Cmd;
        QByteArray Payload;
        QByteArray Wire;
    };
    QByteArray motors;
    // 1000 is 0x03E8, sent low byte first as E8 03. The eight equal pairs cancel out in the XOR,
    // leaving 10 ^ D6 = C6 as the checksum.
    for (int i = 0; i < 8; ++i)
        MspPutU16(motors, 1000);
    const TCase cases[] = {
        {Msp::MSP_API_VERSION, {}, Hex("244D3C000101")},
        {Msp::MSP_SET_4WAY_IF, {}, Hex("244D3C00F5F5")},
        {Msp::MSP_REBOOT, Hex("00"), Hex("244D3C01440045")},
        {Msp::MSP_SET_MOTOR, motors, Hex("244D3C10D6") + Hex("E803").repeated(8) + Hex("C6")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(BuildMspRequest(c.Cmd, c.Payload).toHex(' '), c.Wire.toHex(' ')) << int(c.Cmd);
    // The size is a single byte, so 256 does not fit and the builder returns nothing. The largest
    // frame is 255 bytes plus six of framing, 261.
    EXPECT_TRUE(BuildMspRequest(1, QByteArray(256, 'x')).isEmpty());
    EXPECT_EQ(BuildMspRequest(1, QByteArray(255, 'x')).size(), 261);
}

TEST(MspFrame, ParsesAnswersAndRequests)
{
    const QByteArray answer = BuildMspAnswer(Msp::MSP_API_VERSION, Hex("00012E"));
    EXPECT_EQ(answer, Hex("244D3E0301") + Hex("00012E") + QByteArray(1, char(0x03 ^ 0x01 ^ 0x01 ^ 0x2E)));

    // Every prefix needs more; the whole frame is complete with trailing bytes left alone.
    for (int n = 0; n < answer.size(); ++n)
        EXPECT_EQ(ParseMspAnswer(answer.left(n)).Status, TMspParseStatus::NeedMore) << n;
    // The two extra bytes begin a following frame, so Consumed must stop short of them.
    const auto r = ParseMspAnswer(answer + "$M");
    ASSERT_EQ(r.Status, TMspParseStatus::Complete);
    EXPECT_EQ(r.Consumed, answer.size());
    EXPECT_EQ(r.Frame.Cmd, 1);
    EXPECT_EQ(r.Frame.Direction, '>');
    EXPECT_EQ(r.Frame.Payload, Hex("00012E"));

    // Error answers and "|" are frames too; a request is not an answer and vice versa.
    EXPECT_EQ(ParseMspAnswer(BuildMspAnswer(2, {}, '!')).Frame.Direction, '!');
    EXPECT_EQ(ParseMspAnswer(BuildMspAnswer(2, {}, '|')).Status, TMspParseStatus::Complete);
    // The direction character decides which parser accepts a frame, so an echo of the program's
    // own request is not taken for an answer.
    EXPECT_EQ(ParseMspAnswer(BuildMspRequest(2)).Status, TMspParseStatus::Invalid);
    EXPECT_EQ(ParseMspRequest(answer).Status, TMspParseStatus::Invalid);
    const auto q = ParseMspRequest(BuildMspRequest(Msp::MSP_SET_MOTOR, Hex("E803D007")));
    ASSERT_EQ(q.Status, TMspParseStatus::Complete);
    EXPECT_EQ(q.Frame.Payload, Hex("E803D007"));
}

TEST(MspFrame, FaultsNameTheBrokenPartAndResync)
{
    const QByteArray good = BuildMspAnswer(Msp::MSP_FC_VARIANT, "BTFL");
    // FaultAt is the offset of the first byte that does not fit, and Consumed the number of bytes
    // to drop before parsing again.
    struct TCase {
        const char* What;
        QByteArray Data;
        int FaultAt;
        bool BadChecksum;
        int Consumed; // up to the next "$"
    };
    QByteArray badSum = good;
    badSum[badSum.size() - 1] = char(badSum.back() ^ 0x40);
    QByteArray badSize = good;
    // With size 2 the payload is just "BT" at offsets 5 and 6, and the "F" at offset 7 is read as
    // the checksum. That is where the fault is reported.
    badSize[3] = char(2); // the checksum no longer matches where the frame now ends
    const TCase cases[] = {
        {"noise before the frame", "xy" + good, 0, false, 2},
        {"second preamble byte", "$X" + good, 1, false, 2},
        {"direction", "$M?" + good, 2, false, 3},
        {"checksum", badSum, int(good.size()) - 1, true, int(good.size())},
        {"garbled size", badSize, 7, true, int(good.size())},
    };
    for (const TCase& c : cases) {
        const auto r = ParseMspAnswer(c.Data);
        EXPECT_EQ(r.Status, TMspParseStatus::Invalid) << c.What;
        EXPECT_EQ(r.FaultAt, c.FaultAt) << c.What;
        EXPECT_EQ(r.BadChecksum, c.BadChecksum) << c.What;
        EXPECT_EQ(r.Consumed, c.Consumed) << c.What;
        const auto next = ParseMspAnswer(QByteArrayView(c.Data).sliced(r.Consumed));
        // Where everything was dropped there is no frame left to find; otherwise the intact one
        // must come next.
        if (c.Consumed < c.Data.size()) {
            EXPECT_EQ(next.Status, TMspParseStatus::Complete) << c.What;
            EXPECT_EQ(next.Frame.Payload, "BTFL") << c.What;
        }
    }
    // For a payload of 4, offsets 0 to 2 are the preamble, 3 the size, 4 the command, 5 to 8 the
    // data and 9 the checksum.
    EXPECT_EQ(MspFramePartName(0, 4), "Preamble1");
    EXPECT_EQ(MspFramePartName(4, 4), "Command");
    EXPECT_EQ(MspFramePartName(8, 4), "Data");
    EXPECT_EQ(MspFramePartName(9, 4), "Checksum");
}

TEST(MspFrame, OpenSizeAnswerEndsAtSilence)
{
    // Size 255: the payload runs until the line is silent; the last byte is the checksum.
    const QByteArray payload = "0123456789";
    QByteArray frame = Hex("244D3EFF05") + payload;
    frame.append(char(MspChecksum(0xFF, 5, payload)));
    // While the line may still speak, the parser cannot tell the checksum from payload, so it
    // waits. Passing true says the line has gone silent.
    EXPECT_EQ(ParseMspAnswer(frame).Status, TMspParseStatus::NeedMore);
    const auto r = ParseMspAnswer(frame, true);
    ASSERT_EQ(r.Status, TMspParseStatus::Complete);
    EXPECT_EQ(r.Frame.Payload, payload);

    QByteArray wrong = frame;
    wrong[wrong.size() - 1] = char(wrong.back() ^ 1);
    EXPECT_TRUE(ParseMspAnswer(wrong, true).BadChecksum);

    // Exactly 255 payload bytes take a checksum byte of their own.
    const QByteArray full(255, 'a');
    const QByteArray body = Hex("244D3EFF05") + full;
    // With 255 bytes behind the header, silence does not turn the last one into a checksum. The
    // next byte completes the frame without any silence, at 5 + 255 + 1 = 261 bytes.
    EXPECT_EQ(ParseMspAnswer(body, true).Status, TMspParseStatus::NeedMore);
    const auto f = ParseMspAnswer(body + QByteArray(1, char(MspChecksum(0xFF, 5, full))));
    ASSERT_EQ(f.Status, TMspParseStatus::Complete);
    EXPECT_EQ(f.Frame.Payload.size(), 255);
}

TEST(MspFrame, FieldsReadLittleEndianWithDefaults)
{
    const QByteArray d = Hex("0102030405");
    EXPECT_EQ(MspU8(d, 4), 5);
    EXPECT_EQ(MspU16(d, 0), 0x0201);
    EXPECT_EQ(MspU32(d, 1), 0x05040302u);
    // A field that does not fit entirely gives the default, never a partial value. At offset 4 one
    // byte is left for a U16, so 9 comes back; at offset 2 three are left for a U32, and the
    // default is 0 when none is passed.
    EXPECT_EQ(MspU8(d, 5, 7), 7);
    EXPECT_EQ(MspU16(d, 4, 9), 9);
    EXPECT_EQ(MspU32(d, 2), 0u);
    QByteArray out;
    MspPutU32(out, 0x11223344);
    EXPECT_EQ(out, Hex("44332211"));
    EXPECT_EQ(MspCommandName(245), "MSP 4wayInit");
    EXPECT_EQ(MspCommandName(131), "MSP_MOTOR_CONFIG");
}

} // namespace
