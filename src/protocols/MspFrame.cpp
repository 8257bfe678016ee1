/*
 * Builds and parses serial frames without keeping state between calls. Build serves both public
 * builders, and Parse serves both public parsers, which differ in the direction bytes they accept
 * and in the open length that only answers may have. A receiver passes its whole buffer, drops
 * Consumed bytes from the front and tries again; NeedMore consumes nothing, so the same bytes must
 * be offered again once more have arrived.
 */
#include "MspFrame.h"

namespace {

// The cast matters where char is signed: 0xFF would otherwise read as -1. The index must already
// be checked against the size.
uint8_t At(QByteArrayView data, qsizetype i)
{
    return uint8_t(data[i]);
}

QByteArray Build(uint8_t direction, uint8_t cmd, QByteArrayView payload)
{
    if (payload.size() > Msp::MaxPayload)
        return {};
    QByteArray frame;
    frame.reserve(Msp::HeaderSize + payload.size() + 1);
    frame.append(char(Msp::Preamble1));
    frame.append(char(Msp::Preamble2));
    frame.append(char(direction));
    frame.append(char(payload.size()));
    frame.append(char(cmd));
    frame.append(payload);
    frame.append(char(MspChecksum(uint8_t(payload.size()), cmd, payload)));
    return frame;
}

// The search for the next "$" starts at 1, so a non-empty buffer always shrinks and the caller's
// loop cannot stall: "$X$M<" fails at offset 1 and drops 2 bytes.
TMspParseResult Invalid(QByteArrayView data, int faultAt, bool badChecksum)
{
    TMspParseResult r;
    r.Status = TMspParseStatus::Invalid;
    r.FaultAt = faultAt;
    r.BadChecksum = badChecksum;
    qsizetype i = 1;
    while (i < data.size() && At(data, i) != Msp::Preamble1)
        ++i;
    r.Consumed = int(qMin(i, data.size()));
    return r;
}

bool DirectionOk(uint8_t b, bool answer)
{
    if (!answer)
        return b == Msp::DirRequest;
    return b == Msp::DirAnswer || b == Msp::DirError || b == Msp::DirUnsupported;
}

TMspParseResult Parse(QByteArrayView data, bool answer, bool lineSilent)
{
    TMspParseResult r;
    static constexpr uint8_t Preamble[2] = {Msp::Preamble1, Msp::Preamble2};
    for (int i = 0; i < 2; ++i) {
        // Every byte is checked as soon as it is there, so a wrong one is reported without waiting
        // for a full header.
        if (data.size() <= i)
            return r;
        if (At(data, i) != Preamble[i])
            return Invalid(data, i, false);
    }
    if (data.size() <= 2)
        return r;
    if (!DirectionOk(At(data, 2), answer))
        return Invalid(data, 2, false);
    if (data.size() < Msp::HeaderSize)
        return r;

    TMspFrame f;
    f.Direction = At(data, 2);
    const uint8_t size = At(data, 3);
    f.Cmd = At(data, 4);
    int payloadLen = size;
    // Counts payload and checksum together: a size byte of 3 needs 4 bytes here.
    const qsizetype after = data.size() - Msp::HeaderSize;
    if (answer && size == Msp::OpenSize && after < Msp::MaxPayload) {
        // Open length: the silence ends the payload and its last byte is the
        // checksum; a full 255 bytes wait for a checksum byte of their own.
        if (!lineSilent || after < 1)
            return r;
        payloadLen = int(after) - 1;
    } else if (after < payloadLen + 1) {
        return r;
    }
    // toByteArray copies the payload, so the frame stays valid after the caller drops the bytes
    // from its buffer.
    f.Payload = data.sliced(Msp::HeaderSize, payloadLen).toByteArray();
    const int total = Msp::HeaderSize + payloadLen + 1;
    f.Checksum = At(data, total - 1);
    r.Frame = f;
    // Takes the size byte as sent, which is 255 for an open length, and not the payload length
    // worked out above.
    if (MspChecksum(size, f.Cmd, f.Payload) != f.Checksum) {
        // The rejected frame goes along, so the caller can still see what was received.
        TMspParseResult bad = Invalid(data, total - 1, true);
        bad.Frame = f;
        return bad;
    }
    r.Status = TMspParseStatus::Complete;
    r.Consumed = total;
    return r;
}

} // namespace

uint8_t MspChecksum(uint8_t size, uint8_t cmd, QByteArrayView payload)
{
    uint8_t sum = size ^ cmd;
    for (char c : payload)
        sum ^= uint8_t(c);
    return sum;
}

QByteArray BuildMspRequest(uint8_t cmd, QByteArrayView payload)
{
    return Build(Msp::DirRequest, cmd, payload);
}

QByteArray BuildMspAnswer(uint8_t cmd, QByteArrayView payload, uint8_t direction)
{
    return Build(direction, cmd, payload);
}

TMspParseResult ParseMspRequest(QByteArrayView data)
{
    return Parse(data, false, false);
}

TMspParseResult ParseMspAnswer(QByteArrayView data, bool lineSilent)
{
    return Parse(data, true, lineSilent);
}

QString MspFramePartName(int pos, int size)
{
    switch (pos) {
    case 0: return QStringLiteral("Preamble1");
    case 1: return QStringLiteral("Preamble2");
    case 2: return QStringLiteral("Direction");
    case 3: return QStringLiteral("Size");
    case 4: return QStringLiteral("Command");
    default:
        return pos < Msp::HeaderSize + size ? QStringLiteral("Data") : QStringLiteral("Checksum");
    }
}

uint8_t MspU8(QByteArrayView data, int index, uint8_t def)
{
    return index >= 0 && index < data.size() ? At(data, index) : def;
}

uint16_t MspU16(QByteArrayView data, int index, uint16_t def)
{
    if (index < 0 || index + 2 > data.size())
        return def;
    // Low byte first: 0x34 0x12 gives 0x1234.
    return uint16_t(At(data, index) | At(data, index + 1) << 8);
}

uint32_t MspU32(QByteArrayView data, int index, uint32_t def)
{
    if (index < 0 || index + 4 > data.size())
        return def;
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(At(data, index)) | uint32_t(At(data, index + 1)) << 8 | uint32_t(At(data, index + 2)) << 16
           | uint32_t(At(data, index + 3)) << 24;
}

void MspPutU8(QByteArray& data, uint8_t value)
{
    data.append(char(value));
}

void MspPutU16(QByteArray& data, uint16_t value)
{
    data.append(char(value & 0xFF));
    data.append(char(value >> 8));
}

void MspPutU32(QByteArray& data, uint32_t value)
{
    MspPutU16(data, uint16_t(value & 0xFFFF));
    MspPutU16(data, uint16_t(value >> 16));
}
