#pragma once
// A fault a test injects into an emulator's line. Answers (what the device
// sends) count from the moment the fault is injected: answer 1 is the next
// one. Each Send of a front end is one answer. Bytes from the host count the
// same way: index 0 is the next byte to arrive.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct TSimFault {
    enum TKind { fkDrop, fkCorrupt, fkDelay, fkSilence, fkCloseLine };
    enum TSide { sdToHost, sdFromHost };

    TKind Kind = fkDrop;
    TSide Side = sdToHost;
    int Answer = 1;       // ToHost: which answer
    int Index = 0;        // byte inside that answer; FromHost: which received byte
    uint8_t Mask = 0xFF;  // Corrupt: XOR mask
    int DelayMs = 0;      // Delay: the answer leaves this much later
    int Count = 1;        // Silence: answers swallowed; 0 = all that follow

    // The device leaves out byte `index` of answer `answer`.
    static TSimFault DropByte(int answer, int index);
    // Byte `index` of answer `answer` goes out XOR mask.
    static TSimFault CorruptByte(int answer, int index, uint8_t mask = 0xFF);
    // The device never sees the n-th byte the host sends from now on.
    static TSimFault DropReceived(int index);
    // The device sees the n-th byte the host sends XOR mask.
    static TSimFault CorruptReceived(int index, uint8_t mask = 0xFF);
    // Answer `answer` (and, to keep the order, all after it) leaves ms later.
    static TSimFault DelayAnswer(int answer, int ms);
    // The device stays silent: `count` answers from `fromAnswer` on are not sent (0 = all).
    static TSimFault Silence(int fromAnswer = 1, int count = 0);
    // Instead of answer `atAnswer`, the line goes away (device unplugged).
    static TSimFault CloseLine(int atAnswer = 1);

    QString ToString() const;
};

// One flipped bit in one answer of a kind that a front end counts itself
// (the bootloader's boot answers, which carry no CRC): answer `Answer` of
// that kind (1 = the next one), byte `Index` of it, bit `Bit` (0 = lowest).
struct TSimBitFlip {
    int Answer = 0; // 0: off
    int Index = 0;
    int Bit = 0;

    static TSimBitFlip At(int answer, int index, int bit);
    bool Hits(int answerNo) const { return Answer > 0 && answerNo == Answer; }
    // The answer with the bit flipped (unchanged when Index lies beyond it).
    QByteArray Apply(QByteArray bytes) const;
    QString ToString() const;
};
