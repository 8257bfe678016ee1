/*
 * Builds the fault descriptions a test hands to the rig and applies single bit flips to answers.
 * Each factory sets only the fields its kind uses and leaves the header's defaults in the rest.
 * Positions stay relative here; TSimRig::Inject ties them to the running counters, and
 * TSimRig::Send and HandleInput then carry the faults out and journal them with ToString.
 */
#include "SimFault.h"

TSimFault TSimFault::DropByte(int answer, int index)
{
    TSimFault f;
    f.Kind = fkDrop;
    f.Answer = answer;
    f.Index = index;
    return f;
}

// The mask is XORed in, so 0xFF inverts the whole byte, while a mask of 0 changes nothing although
// the rig still journals the fault.
TSimFault TSimFault::CorruptByte(int answer, int index, uint8_t mask)
{
    TSimFault f;
    f.Kind = fkCorrupt;
    f.Answer = answer;
    f.Index = index;
    f.Mask = mask;
    return f;
}

TSimFault TSimFault::DropReceived(int index)
{
    TSimFault f;
    f.Kind = fkDrop;
    f.Side = sdFromHost;
    f.Index = index;
    return f;
}

TSimFault TSimFault::CorruptReceived(int index, uint8_t mask)
{
    TSimFault f;
    f.Kind = fkCorrupt;
    f.Side = sdFromHost;
    f.Index = index;
    f.Mask = mask;
    return f;
}

TSimFault TSimFault::DelayAnswer(int answer, int ms)
{
    TSimFault f;
    f.Kind = fkDelay;
    f.Answer = answer;
    f.DelayMs = ms;
    return f;
}

TSimFault TSimFault::Silence(int fromAnswer, int count)
{
    TSimFault f;
    f.Kind = fkSilence;
    f.Answer = fromAnswer;
    f.Count = count;
    return f;
}

TSimFault TSimFault::CloseLine(int atAnswer)
{
    TSimFault f;
    f.Kind = fkCloseLine;
    f.Answer = atAnswer;
    return f;
}

QString TSimFault::ToString() const
{
    const QString where = Side == sdToHost ? QStringLiteral("answer %1 byte %2").arg(Answer).arg(Index)
                                         : QStringLiteral("received byte %1").arg(Index);
    switch (Kind) {
    case fkDrop: return QStringLiteral("drop ") + where;
    case fkCorrupt: return QStringLiteral("corrupt ") + where;
    case fkDelay: return QStringLiteral("delay answer %1 by %2 ms").arg(Answer).arg(DelayMs);
    case fkSilence: return QStringLiteral("silence answer %1").arg(Answer);
    case fkCloseLine: return QStringLiteral("close line at answer %1").arg(Answer);
    }
    return QString();
}

TSimBitFlip TSimBitFlip::At(int answer, int index, int bit)
{
    TSimBitFlip f;
    f.Answer = answer;
    f.Index = index;
    f.Bit = bit;
    return f;
}

QByteArray TSimBitFlip::Apply(QByteArray bytes) const
{
    // An index or bit out of range leaves the answer as it is. With Index 0 and Bit 3, a first
    // byte of 0x30 becomes 0x30 ^ 0x08 = 0x38.
    if (Index >= 0 && Index < bytes.size() && Bit >= 0 && Bit < 8)
        bytes[Index] = char(uint8_t(bytes[Index]) ^ uint8_t(1u << Bit));
    return bytes;
}

QString TSimBitFlip::ToString() const
{
    return QStringLiteral("flip bit %1 of byte %2 in answer %3").arg(Bit).arg(Index).arg(Answer);
}
