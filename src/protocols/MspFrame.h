#pragma once
// Frames of the MultiWii Serial Protocol version 1 as pure functions over
// bytes, so that the flight-controller link, the flight-controller emulator
// and the tests build and read them the same way.
//
//   request: "$M<" size cmd payload[size] checksum
//   answer:  "$M>" size cmd payload[size] checksum   ("!" error answer, "|" accepted as well)
//
// The checksum is the XOR of the size byte, the command byte and every
// payload byte. Little-endian payload fields.
//
// A size byte of 255 on an answer announces a payload of unknown length:
// the payload runs until the line goes silent, and the last byte received
// is the checksum (a full 255 bytes of payload end the frame normally).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace Msp {

constexpr uint8_t Preamble1 = '$';
constexpr uint8_t Preamble2 = 'M';
constexpr uint8_t DirRequest = '<';
constexpr uint8_t DirAnswer = '>';
constexpr uint8_t DirError = '!';
constexpr uint8_t DirUnsupported = '|';
constexpr int HeaderSize = 5; // $ M dir size cmd
constexpr int MaxPayload = 255;
constexpr uint8_t OpenSize = 255; // answers: payload until the line is silent

} // namespace Msp

uint8_t MspChecksum(uint8_t size, uint8_t cmd, QByteArrayView payload);

// A request frame; empty when the payload is longer than 255 bytes.
QByteArray BuildMspRequest(uint8_t cmd, QByteArrayView payload = {});
// An answer frame as a flight controller sends it (direction ">" or "!").
QByteArray BuildMspAnswer(uint8_t cmd, QByteArrayView payload, uint8_t direction = Msp::DirAnswer);

struct TMspFrame {
    uint8_t Direction = 0;
    uint8_t Cmd = 0;
    QByteArray Payload;
    uint8_t Checksum = 0; // as received
};

enum class TMspParseStatus { NeedMore, Complete, Invalid };

struct TMspParseResult {
    TMspParseStatus Status = TMspParseStatus::NeedMore;
    // Bytes the caller drops from the front of its buffer: the whole frame
    // when complete; when invalid, up to the next "$" after the first byte
    // (a garbled size byte may hide a good frame behind it).
    int Consumed = 0;
    // Invalid only: offset of the byte that broke the frame, and whether it
    // was the checksum.
    int FaultAt = -1;
    bool BadChecksum = false;
    TMspFrame Frame;
};

// Parses the request frame at the front of data.
TMspParseResult ParseMspRequest(QByteArrayView data);
// Parses the answer frame at the front of data. lineSilent tells that no
// more bytes follow for now; it only matters for the open size 255.
TMspParseResult ParseMspAnswer(QByteArrayView data, bool lineSilent = false);

// Name of the frame part at offset pos of a frame whose size byte is size
// ("Preamble1", "Preamble2", "Direction", "Size", "Command", "Data",
// "Checksum"); used by the log of the byte-wise receiver.
QString MspFramePartName(int pos, int size);

// Little-endian fields of a payload; def when the payload is too short.
uint8_t MspU8(QByteArrayView data, int index, uint8_t def = 0);
uint16_t MspU16(QByteArrayView data, int index, uint16_t def = 0);
uint32_t MspU32(QByteArrayView data, int index, uint32_t def = 0);
void MspPutU8(QByteArray& data, uint8_t value);
void MspPutU16(QByteArray& data, uint16_t value);
void MspPutU32(QByteArray& data, uint32_t value);
