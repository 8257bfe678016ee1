/*
 * Pins down the 4-way framing byte by byte: the CRC, what the builders emit, and how the parsers
 * move through a stream. A parser looks at the front of a buffer and reports a status and a count
 * of bytes to remove, and the caller removes them and tries again. The tests hold both halves to
 * that contract, since a wrong count would lose a good frame or stall the loop. The length byte 0
 * gets its own tests because its meaning depends on direction and command.
 */
#include "FourWayFrame.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TEST(FourWayCrc, XmodemCheckValue)
{
    EXPECT_EQ(Crc16Xmodem("123456789"), 0x31C3);
    // The CRC starts from 0, so empty input leaves it there; the byte-wise loop below has to start
    // from the same value.
    EXPECT_EQ(Crc16Xmodem(""), 0);
    // Byte-wise update equals the whole-buffer result.
    uint16_t crc = 0;
    for (char c : QByteArray("123456789"))
        Crc16XmodemUpdate(crc, uint8_t(c));
    EXPECT_EQ(crc, 0x31C3);
}

struct TBuildCase {
    const char* Name;
    QByteArray Built;
    QByteArray Expected;
};

TEST(FourWayFrame, BuildsTheWireBytes)
{
    const QByteArray block256(256, char(0xA5));
    QByteArray read256 = BuildFourWayRequest(0x3A, 0x7C00, QByteArray(1, '\0'));
    // A request cannot be truly empty, because its length byte 0 already means 256. An empty
    // payload is therefore sent as one zero byte with length 1. In the 256-byte read that zero
    // byte is the count asked for.
    const TBuildCase cases[] = {
        {"resync request", FourWay::ResyncRequest(), Hex("2F FF 00 00 01 00 99 95")},
        {"resync answer", FourWay::ResyncAnswer(), Hex("2E FF 00 00 01 00 02 1F B3")},
        {"get protocol version", BuildFourWayRequest(0x31, 0, {}), Hex("2F 31 00 00 01 00 65 85")},
        {"empty payload is one zero byte", BuildFourWayRequest(0x31, 0, {}),
         BuildFourWayRequest(0x31, 0, QByteArray(1, '\0'))},
        {"read of 256 bytes carries length byte 0", read256.mid(0, 6), Hex("2F 3A 7C 00 01 00")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Built.toHex(' '), c.Expected.toHex(' ')) << c.Name;

    const QByteArray write256 = BuildFourWayRequest(0x3B, 0x2000, block256);
    ASSERT_EQ(write256.size(), 5 + 256 + 2);
    EXPECT_EQ(uint8_t(write256[4]), 0);
    EXPECT_TRUE(BuildFourWayRequest(0x3B, 0, QByteArray(257, 0)).isEmpty());
    // An answer to 0x32 cannot carry 256 bytes: the length byte would be 0, which means no data
    // outside the bulk reads. The builder returns nothing rather than an ambiguous frame.
    EXPECT_TRUE(BuildFourWayAnswer(0x32, 0, QByteArray(256, 'x'), 0).isEmpty());
}

TEST(FourWayFrame, AnswerLengthByteZeroMeans256OnlyForBulkReads)
{
    // The body is the data plus one acknowledge byte and two CRC bytes: 44 + 3 = 47 and 256 + 3 =
    // 259. For 0x3B a 0 means no data, leaving 3.
    EXPECT_EQ(FourWayAnswerBodyLength(0x3A, 0), 259);
    EXPECT_EQ(FourWayAnswerBodyLength(0x3D, 0), 259);
    EXPECT_EQ(FourWayAnswerBodyLength(0x3B, 0), 3);
    EXPECT_EQ(FourWayAnswerBodyLength(0x3A, 44), 47);

    const QByteArray block(256, char(0x5A));
    const auto r = ParseFourWayAnswer(BuildFourWayAnswer(0x3A, 0xF800, block, 0));
    ASSERT_EQ(r.Status, TFourWayParseStatus::Complete);
    EXPECT_EQ(r.Frame.Payload, block);
    EXPECT_EQ(r.Frame.Address, 0xF800);
    EXPECT_EQ(r.Consumed, 5 + 256 + 3);

    const auto empty = ParseFourWayAnswer(BuildFourWayAnswer(0x34, 0, {}, 0));
    ASSERT_EQ(empty.Status, TFourWayParseStatus::Complete);
    EXPECT_TRUE(empty.Frame.Payload.isEmpty());
}

TEST(FourWayFrame, EveryPrefixNeedsMore)
{
    const QByteArray frame = BuildFourWayAnswer(0x33, 0, Hex("C801"), 0);
    // Runs from the empty buffer to one byte short. Consumed must stay 0, so that the reader keeps
    // what it has and appends the next bytes.
    for (int n = 0; n < frame.size(); ++n) {
        const auto r = ParseFourWayAnswer(frame.left(n));
        EXPECT_EQ(r.Status, TFourWayParseStatus::NeedMore) << n;
        EXPECT_EQ(r.Consumed, 0) << n;
    }
    const auto r = ParseFourWayAnswer(frame + Hex("2E"));
    ASSERT_EQ(r.Status, TFourWayParseStatus::Complete);
    EXPECT_EQ(r.Consumed, frame.size());
    EXPECT_EQ(r.Frame.Ack, 0);
    EXPECT_EQ(r.Frame.Payload, Hex("C801"));
}

// Consumed is how far the reader must skip: to the next start byte, or to the end if there is
// none.
struct TInvalidCase {
    const char* Name;
    QByteArray Data;
    int Consumed;
    bool BadCrc;
};

TEST(FourWayFrame, InvalidFramesResyncBySlidingForward)
{
    const QByteArray good = BuildFourWayAnswer(0x31, 0, Hex("6C"), 0);
    QByteArray badCrc = good;
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 0x01);
    QByteArray wrongStart = good;
    // With the CRC made right again, the start byte is the one thing left to reject.
    wrongStart[0] = char(0x2F); // a request start where an answer belongs, CRC recomputed
    wrongStart.chop(2);
    const uint16_t crc = Crc16Xmodem(wrongStart);
    wrongStart.append(char(crc >> 8)).append(char(crc & 0xFF));

    // In the last case, length 0 makes the eight bytes a whole frame, with 2E as its acknowledge
    // byte. Its CRC fails, and skipping 5 bytes lands on that 2E, which could begin a real frame.
    const TInvalidCase cases[] = {
        {"wrong start byte, CRC right", wrongStart, int(wrongStart.size()), false},
        {"noise before a frame", Hex("0011") + good, 2, false},
        {"noise only", Hex("00112233"), 4, false},
        {"bad CRC gives up only the start byte", badCrc, int(badCrc.size()), true},
        {"bad CRC with a start byte inside", Hex("2E 31 00 00 00 2E 00 00"), 5, true},
    };
    for (const auto& c : cases) {
        const auto r = ParseFourWayAnswer(c.Data);
        EXPECT_EQ(r.Status, TFourWayParseStatus::Invalid) << c.Name;
        EXPECT_EQ(r.Consumed, c.Consumed) << c.Name;
        EXPECT_EQ(r.BadCrc, c.BadCrc) << c.Name;
    }
}

TEST(FourWayFrame, StreamParserFindsEveryFrameThroughGarbage)
{
    const QByteArray a = BuildFourWayRequest(0x31, 0, {});
    const QByteArray b = BuildFourWayRequest(0x3A, 0x7C00, Hex("2C"));
    QByteArray corrupted = BuildFourWayRequest(0x3B, 0x2000, QByteArray(16, 'x'));
    // Index 8 is the fourth payload byte; the CRC was computed before the change.
    corrupted[8] = 'y';
    QByteArray stream = Hex("FFFF") + a + corrupted + Hex("00") + b;

    QList<uint8_t> cmds;
    int badCrcs = 0;
    while (!stream.isEmpty()) {
        const auto r = ParseFourWayRequest(stream);
        if (r.Status == TFourWayParseStatus::NeedMore)
            break;
        if (r.Status == TFourWayParseStatus::Complete)
            cmds.append(r.Frame.Cmd);
        badCrcs += r.BadCrc ? 1 : 0;
        stream.remove(0, r.Consumed);
    }
    // The damaged 0x3B is missing from the list and counted once as a bad CRC, while the request
    // behind it is still found.
    EXPECT_EQ(cmds, (QList<uint8_t>{0x31, 0x3A}));
    EXPECT_EQ(badCrcs, 1);
    EXPECT_TRUE(stream.isEmpty());
}

// In a request 0 means 256 for the write 0x3B too, whereas in an answer to 0x3B it means no data.
TEST(FourWayFrame, RequestLengthByteZeroIs256)
{
    const QByteArray block(256, char(0x11));
    const auto r = ParseFourWayRequest(BuildFourWayRequest(0x3B, 0x2100, block));
    ASSERT_EQ(r.Status, TFourWayParseStatus::Complete);
    EXPECT_EQ(r.Frame.Payload, block);
    EXPECT_EQ(r.Frame.LenByte, 0);
}

} // namespace
