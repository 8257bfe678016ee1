/*
 * Builds and parses 4-way frames without holding a buffer or any other state. The builders write
 * header and body first and append the CRC last, because it covers everything before it. Both
 * parse directions share one routine that looks only at the front of the data and reports whether
 * to wait, discard bytes or take a frame. The caller removes Consumed bytes and parses again, so
 * one buffer can carry several frames or noise between them.
 */
#include "FourWayFrame.h"

namespace FourWay {

QByteArray ResyncRequest()
{
    return BuildFourWayRequest(CmdResync, 0, QByteArray());
}

QByteArray ResyncAnswer()
{
    // The payload is one zero byte, so this answer is always 5 + 1 + 1 + 2 = 9 bytes long.
    return BuildFourWayAnswer(CmdResync, 0, QByteArray(1, '\0'), 2);
}

} // namespace FourWay

void Crc16XmodemUpdate(uint16_t& crc, uint8_t data)
{
    // The byte enters at the top because bits are processed from the most significant down; each
    // set bit shifted out triggers the polynomial XOR.
    crc ^= uint16_t(data) << 8;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
}

// Passing an earlier result as crc continues the checksum over data that arrives in pieces.
uint16_t Crc16Xmodem(QByteArrayView data, uint16_t crc)
{
    for (char c : data)
        Crc16XmodemUpdate(crc, uint8_t(c));
    return crc;
}

namespace {

void AppendCrc(QByteArray& frame)
{
    // Computed before either CRC byte is appended, since it must not cover itself.
    const uint16_t crc = Crc16Xmodem(frame);
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
}

QByteArray Header(uint8_t start, uint8_t cmd, uint16_t address, int payloadLen)
{
    QByteArray h;
    h.reserve(FourWay::HeaderSize + payloadLen + 3);
    h.append(char(start));
    h.append(char(cmd));
    h.append(char(address >> 8));
    h.append(char(address & 0xFF));
    // A length of 256 wraps to 0 here, which is how the protocol expresses it.
    h.append(char(payloadLen & 0xFF));
    return h;
}

uint8_t At(QByteArrayView data, qsizetype i)
{
    // The cast prevents sign extension where char is signed; otherwise bytes from 0x80 up would
    // corrupt the 16-bit fields combined from them.
    return uint8_t(data[i]);
}

// Invalid start: skip to the next byte that could start a frame.
TFourWayParseResult SkipToStart(QByteArrayView data, uint8_t start, qsizetype from)
{
    TFourWayParseResult r;
    r.Status = TFourWayParseStatus::Invalid;
    qsizetype i = from;
    while (i < data.size() && At(data, i) != start)
        ++i;
    // If no start byte is found, the whole of data is consumed.
    r.Consumed = int(i);
    return r;
}

TFourWayParseResult Parse(QByteArrayView data, bool answer)
{
    const uint8_t start = answer ? FourWay::AnswerStart : FourWay::RequestStart;
    TFourWayParseResult r;
    if (data.isEmpty())
        return r;
    if (At(data, 0) != start)
        return SkipToStart(data, start, 0);
    // The length byte is the last header byte, so the frame size is unknown until all five are
    // present. The result stays NeedMore with nothing consumed.
    if (data.size() < FourWay::HeaderSize)
        return r;

    TFourWayFrame f;
    f.Cmd = At(data, 1);
    f.Address = uint16_t(At(data, 2) << 8 | At(data, 3));
    f.LenByte = At(data, 4);
    const int payloadLen = answer ? FourWayAnswerPayloadLength(f.Cmd, f.LenByte)
                                  : (f.LenByte == 0 ? FourWay::MaxPayload : f.LenByte);
    // An answer with length byte 16 needs 5 + 16 + 1 + 2 = 24 bytes.
    const int total = FourWay::HeaderSize + payloadLen + (answer ? 1 : 0) + FourWay::CrcSize;
    if (data.size() < total)
        return r;

    f.Payload = data.sliced(FourWay::HeaderSize, payloadLen).toByteArray();
    if (answer)
        f.Ack = At(data, FourWay::HeaderSize + payloadLen);
    f.Crc = uint16_t(At(data, total - 2) << 8 | At(data, total - 1));
    r.Frame = f;
    r.FrameLength = total;
    if (Crc16Xmodem(data.first(total - FourWay::CrcSize)) != f.Crc) {
        // The search starts at 1 because index 0 holds the start byte just rejected; starting
        // there would consume nothing and the caller would never advance.
        TFourWayParseResult bad = SkipToStart(data, start, 1);
        bad.BadCrc = true;
        bad.FrameLength = total;
        bad.Frame = f;
        return bad;
    }
    r.Status = TFourWayParseStatus::Complete;
    r.Consumed = total;
    return r;
}

} // namespace

QByteArray BuildFourWayRequest(uint8_t cmd, uint16_t address, const QByteArray& payload)
{
    if (payload.size() > FourWay::MaxPayload)
        return {};
    // Length byte 0 means 256 in a request, so an empty payload needs a filler byte to be
    // expressible.
    const QByteArray body = payload.isEmpty() ? QByteArray(1, '\0') : payload;
    QByteArray frame = Header(FourWay::RequestStart, cmd, address, int(body.size()));
    frame.append(body);
    AppendCrc(frame);
    return frame;
}

QByteArray BuildFourWayAnswer(uint8_t cmd, uint16_t address, const QByteArray& payload, uint8_t ack)
{
    const bool bulk = cmd == FourWay::CmdDeviceRead || cmd == FourWay::CmdDeviceReadEEprom;
    // For other commands 256 bytes would be sent as length 0, which the parser reads as no
    // payload.
    if (payload.size() > (bulk ? FourWay::MaxPayload : FourWay::MaxPayload - 1))
        return {};
    QByteArray frame = Header(FourWay::AnswerStart, cmd, address, int(payload.size()));
    frame.append(payload);
    frame.append(char(ack));
    AppendCrc(frame);
    return frame;
}

int FourWayAnswerPayloadLength(uint8_t cmd, uint8_t lenByte)
{
    // Length byte 0 gives 256 for command 0x3A but 0 for a command such as 0xFF.
    if (lenByte == 0 && (cmd == FourWay::CmdDeviceRead || cmd == FourWay::CmdDeviceReadEEprom))
        return FourWay::MaxPayload;
    return lenByte;
}

int FourWayAnswerBodyLength(uint8_t cmd, uint8_t lenByte)
{
    // A full bulk read therefore has 256 + 1 + 2 = 259 bytes after its header.
    return FourWayAnswerPayloadLength(cmd, lenByte) + 1 + FourWay::CrcSize;
}

TFourWayParseResult ParseFourWayRequest(QByteArrayView data)
{
    return Parse(data, false);
}

TFourWayParseResult ParseFourWayAnswer(QByteArrayView data)
{
    return Parse(data, true);
}
