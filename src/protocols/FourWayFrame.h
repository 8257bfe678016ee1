#pragma once
// Frames of the 4-way interface protocol as pure functions over bytes, so
// that the client, the adapter emulator and the tests build and read them
// the same way. Multi-byte fields are big-endian; the CRC is CRC-16/XMODEM
// over every byte before it.
//
//   request: 2F cmd addrHi addrLo len payload[len, 0 = 256] crcHi crcLo
//   answer:  2E cmd addrHi addrLo len payload[len]          ack crcHi crcLo
//
// In answers a length byte 0 means 256 only for the two bulk reads.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace FourWay {

constexpr uint8_t RequestStart = 0x2F;
constexpr uint8_t AnswerStart = 0x2E;
constexpr int HeaderSize = 5;
constexpr int CrcSize = 2;
constexpr int MaxPayload = 256;

// Command bytes that the framing layer itself needs to know.
constexpr uint8_t CmdDeviceRead = 0x3A;
constexpr uint8_t CmdDeviceReadEEprom = 0x3D;
constexpr uint8_t CmdResync = 0xFF;

// Sent after a short answer: a request no interface knows, whose fixed
// answer (ACK "invalid command") marks the end of whatever was in flight.
QByteArray ResyncRequest();
QByteArray ResyncAnswer();

} // namespace FourWay

// One CRC-16/XMODEM step (polynomial 0x1021, MSB first, no reflection).
void Crc16XmodemUpdate(uint16_t& crc, uint8_t data);
uint16_t Crc16Xmodem(QByteArrayView data, uint16_t crc = 0);

// A request frame; an empty payload goes out as the single byte 0x00, a
// 256-byte payload with the length byte 0. Longer payloads are refused (empty result).
QByteArray BuildFourWayRequest(uint8_t cmd, uint16_t address, const QByteArray& payload);
// An answer frame as an interface sends it (payload of at most 255 bytes,
// or 256 for the bulk reads).
QByteArray BuildFourWayAnswer(uint8_t cmd, uint16_t address, const QByteArray& payload, uint8_t ack);

// Payload length an answer header announces.
int FourWayAnswerPayloadLength(uint8_t cmd, uint8_t lenByte);
// Bytes that follow an answer header: payload, ACK and CRC.
int FourWayAnswerBodyLength(uint8_t cmd, uint8_t lenByte);

struct TFourWayFrame {
    uint8_t Cmd = 0;
    uint16_t Address = 0;
    uint8_t LenByte = 0;
    QByteArray Payload;
    uint8_t Ack = 0;          // answers only
    uint16_t Crc = 0;         // as received
};

enum class TFourWayParseStatus { NeedMore, Complete, Invalid };

struct TFourWayParseResult {
    TFourWayParseStatus Status = TFourWayParseStatus::NeedMore;
    // Bytes the caller drops from the front of its buffer: the whole frame
    // when complete; when invalid, up to the next possible start byte (a
    // frame with a bad CRC gives up only its start byte, so that a frame
    // hiding behind a garbled length byte is still found).
    int Consumed = 0;
    // Set when the header and length were sound but the CRC was not; Frame
    // then holds the header, and FrameLength the length the header announced.
    bool BadCrc = false;
    int FrameLength = 0;
    TFourWayFrame Frame;
};

// Parses the frame at the front of data. Answers take the ACK byte too.
TFourWayParseResult ParseFourWayRequest(QByteArrayView data);
TFourWayParseResult ParseFourWayAnswer(QByteArrayView data);
