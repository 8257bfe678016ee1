/*
 * Converts firmware between HEX text, a list of records and a flat byte image, in both directions.
 * Loading reads the file's bytes, parses them into checksum-verified records, gives each data
 * record an absolute address and copies its bytes into an image filled with 0xFF. Saving cuts an
 * image into records of up to 16 bytes, adds an address record whenever the upper 16 address bits
 * change, and writes the text in one go. No state is kept between calls; the reader and the placed
 * records only refer to the caller's text and list, which must outlive them.
 */
#include "hexfile.h"

#include "Abort.h"
#include "FileUtils.h"
#include "MsgDialogs.h"
#include "StringFormat.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <vector>

quint8 CalcRecordChecksum(const THexFileRecord& rec)
{
    // Sums bytes modulo 256 and negates, so all bytes of a record including the checksum add up to
    // 0. An end record 00 00 00 01 sums to 1 and gets 0xFF; length 2, type 4 and data 08 00 sum to
    // 0x0E and get 0xF2.
    quint8 sum = quint8(rec.RECLEN + (rec.LOADOFFSET >> 8) + (rec.LOADOFFSET & 0xFF) + rec.RECTYP);
    for (int i = 0; i < rec.RECLEN; ++i)
        sum = quint8(sum + rec.data[size_t(i)]);
    return quint8(-sum);
}

namespace {

const QString ReadErrorTitle = QStringLiteral("Hex File Read Error.");

// Thrown inside the parser only: the text ended inside or before a record.
struct THexTextEnd {};
// Thrown inside the parser only: a malformed record.
struct THexTextError {
    QString Msg;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // The caller tells a bad digit by the negative value, so it must stay outside 0 to 15.
    return -1;
}

class THexTextReader {
public:
    THexTextReader(const QByteArray& text, qsizetype pos) : FText(text), FPos(pos) {}

    // Anything between records (line ends, blanks) is skipped.
    void SkipToRecordMark()
    {
        const qsizetype i = FText.indexOf(':', FPos);
        if (i < 0)
            throw THexTextEnd{};
        FPos = i + 1;
    }

    quint8 Byte()
    {
        // Half a digit pair at the end of the text counts as a cut-off text, not as a bad digit,
        // so ParseHexText reports it differently.
        if (FPos + 2 > FText.size())
            throw THexTextEnd{};
        const int hi = HexDigit(FText.at(FPos));
        const int lo = HexDigit(FText.at(FPos + 1));
        if (hi < 0 || lo < 0)
            throw THexTextError{Format(QStringLiteral("Invalid hex digit in line %d."), LineAt(FPos))};
        FPos += 2;
        return quint8(hi * 16 + lo);
    }

private:
    // Counts the line feeds before the position: after two of them the line is 3. The copy this
    // needs is made only when an error is reported.
    int LineAt(qsizetype pos) const { return int(FText.left(pos).count('\n')) + 1; }

    const QByteArray& FText;
    qsizetype FPos;
};

THexFileRecord ReadRecord(THexTextReader& r)
{
    THexFileRecord rec;
    rec.RECLEN = r.Byte();
    // The high byte is read in a statement of its own because the operands of | have no fixed
    // evaluation order; two reads in one expression could swap the bytes.
    const quint8 hi = r.Byte();
    rec.LOADOFFSET = quint16(hi << 8 | r.Byte());
    rec.RECTYP = TRecordType(r.Byte());
    for (int i = 0; i < rec.RECLEN; ++i)
        rec.data[size_t(i)] = r.Byte();
    rec.CHKSUM = r.Byte();
    // CHKSUM itself is not part of the sum, so it can be stored in the record before the
    // comparison.
    if (rec.CHKSUM != CalcRecordChecksum(rec))
        throw THexTextError{QStringLiteral("Checksum error.")};
    return rec;
}

// The length must fit RECLEN's 8 bits; callers here pass 0, 2 or at most 16. Null data is allowed
// with length 0.
THexFileRecord MakeRecord(TRecordType type, quint16 offset, const quint8* data, int len)
{
    THexFileRecord rec;
    rec.RECTYP = type;
    rec.LOADOFFSET = offset;
    rec.RECLEN = quint8(len);
    if (len > 0)
        std::memcpy(rec.data.data(), data, size_t(len));
    // Has to come after the other fields are set, since it covers all of them.
    rec.CHKSUM = CalcRecordChecksum(rec);
    return rec;
}

QByteArray Hex2(quint8 b)
{
    return QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
}

// Rec points into the list given to PlaceDataRecords, so that list must not change or go away
// while these are in use.
struct TPlacedRecord {
    quint64 Base;
    quint64 Address;
    const THexFileRecord* Rec;
};

// The absolute address of every data record, in file order. Sizing and
// copying both use this one walk, so they can never disagree about where
// data goes. An extended address that goes back down is refused: it would
// otherwise overlay or misplace firmware.
std::vector<TPlacedRecord> PlaceDataRecords(const THexFileRecords& records)
{
    std::vector<TPlacedRecord> placed;
    quint64 base = 0;
    for (const THexFileRecord& rec : records) {
        switch (rec.RECTYP) {
        case rtESA:
        case rtELA: {
            // The two data bytes are big-endian. Segment data 10 00 gives 0x1000 * 16 = 0x10000;
            // linear data 08 00 gives 0x0800 * 65536 = 0x08000000.
            const quint64 value = quint64(rec.data[0] << 8 | rec.data[1]) * (rec.RECTYP == rtESA ? 16 : 65536);
            // An equal base passes, so a repeated address record is accepted.
            if (value < base)
                ShowErrorAndAbort(rec.RECTYP == rtESA
                                      ? QStringLiteral("Unsupported descending Extended Segment Address Record (RECTYP = $02)")
                                      : QStringLiteral("Unsupported descending Extended Linear Address Record (RECTYP = $04)"));
            base = value;
            break;
        }
        case rtDATA:
            placed.push_back({base, base + rec.LOADOFFSET, &rec});
            break;
        default:
            break;
        }
    }
    return placed;
}

} // namespace

void ParseHexText(const QByteArray& text, THexFileRecords& records)
{
    records.clear();
    // MissingEnd is the starting value, so a text under 4 bytes ends in the missing-end question
    // and not in an error.
    enum { Complete, MissingEnd, Failed } outcome = MissingEnd;
    QString error;

    // Too short to hold even an end record.
    if (text.size() >= 4) {
        qsizetype start = -1;
        // The first record mark must be the very first character, or follow the three mark bytes;
        // blanks are skipped only later, between records.
        if (text.startsWith(':'))
            start = 0;
        else if (text.startsWith("\xEF\xBB\xBF:"))
            start = 3;
        if (start < 0) {
            outcome = Failed;
            error = QStringLiteral("Missing RECORD_MARK at file start error.");
        } else {
            THexTextReader reader(text, start);
            try {
                for (;;) {
                    reader.SkipToRecordMark();
                    const THexFileRecord rec = ReadRecord(reader);
                    // Reached only when the whole record was read and its checksum matched, so the
                    // list never holds a partial record.
                    records.append(rec);
                    if (rec.RECTYP == rtEOF)
                        break;
                }
                outcome = Complete;
            } catch (const THexTextEnd&) {
                // A text that ends cleanly with a line just lacks its end record;
                // anything else was cut off.
                if (text.endsWith('\n')) {
                    outcome = MissingEnd;
                } else {
                    outcome = Failed;
                    error = QStringLiteral("Unexpected end of file error.");
                }
            } catch (const THexTextError& e) {
                outcome = Failed;
                error = e.Msg;
            }
        }
    }

    switch (outcome) {
    case Complete:
        return;
    case Failed:
        // The caller's list is emptied before the abort leaves this function. The case has no
        // break and relies on ShowErrorAndAbort not returning.
        records.clear();
        ShowErrorAndAbort(ReadErrorTitle + QStringLiteral("\n\n") + error);
    case MissingEnd:
        if (WarningAbortIgnore(ReadErrorTitle + QStringLiteral("\n\nMissing End Record."))) {
            records.clear();
            Abort();
        }
        // Only complete records were kept; an incomplete last one is dropped.
        records.append(MakeRecord(rtEOF, 0, nullptr, 0));
        return;
    }
}

QByteArray HexRecordsToImage(const THexFileRecords& records)
{
    const std::vector<TPlacedRecord> placed = PlaceDataRecords(records);
    if (placed.empty())
        return {};
    // The first data record in the file decides. With base 0x08000000 the image is indexed from
    // there; with base 0x08010000 the offset stays 0 and the size check below refuses the file.
    const quint64 offset = placed.front().Base == HexArmImageBase ? HexArmImageBase : 0;
    quint64 end = 0;
    for (const TPlacedRecord& p : placed)
        end = std::max(end, p.Address + p.Rec->RECLEN);
    // Happens when the data records are all of length 0; it also keeps the unsigned subtraction
    // below from wrapping.
    if (end <= offset)
        return {};
    if (end - offset > HexMaxImageSize)
        ShowErrorAndAbort(Format(QStringLiteral("Unsupported image size: the hex data ends at address $%.8x, "
                                                "more than %d KiB past the image start $%.8x."),
                                 end, HexMaxImageSize / 1024, offset));

    QByteArray image(qsizetype(end - offset), char(0xFF));
    // Copies in file order, so a later record wins where two overlap. No address lies below
    // offset, because bases never descend from the first one.
    for (const TPlacedRecord& p : placed)
        if (p.Rec->RECLEN > 0)
            std::memcpy(image.data() + (p.Address - offset), p.Rec->data.data(), p.Rec->RECLEN);
    return image;
}

THexFileRecords ImageToHexRecords(const QByteArray& image, quint32 StartAddress, bool SkipFill)
{
    constexpr int MaxRecLen = 16;
    THexFileRecords records;
    const bool arm = StartAddress >= HexArmImageBase;
    const auto* bytes = reinterpret_cast<const quint8*>(image.constData());
    const qint64 size = image.size();

    // The upper 16 address bits the reader currently assumes; a new extended
    // address record is written whenever they change.
    quint64 upper = 0;
    bool segmentSet = false;
    auto addressRecord = [&](TRecordType type, quint16 value) {
        const quint8 data[2] = {quint8(value >> 8), quint8(value & 0xFF)};
        records.append(MakeRecord(type, 0, data, 2));
    };
    auto selectUpper = [&](quint64 u) {
        if (u == upper)
            return;
        // Segment records reach 1 MiB; ARM images and anything beyond use linear ones.
        const bool linear = arm || u > 0xF;
        if (linear) {
            // Readers add the segment base to the linear one: clear it first.
            if (segmentSet)
                addressRecord(rtESA, 0);
            segmentSet = false;
            addressRecord(rtELA, quint16(u));
        } else {
            // For u = 1 this writes 0x1000, which a reader multiplies by 16 to get 0x10000. The
            // largest u here, 0xF, gives 0xF000 and still fits 16 bits.
            addressRecord(rtESA, quint16(u * 0x1000));
            segmentSet = u != 0;
        }
        upper = u;
    };

    qint64 pos = 0;
    while (pos < size) {
        if (SkipFill) {
            while (pos < size && bytes[pos] == 0xFF)
                ++pos;
            if (pos == size)
                break;
        }
        const quint64 address = quint64(StartAddress) + quint64(pos);
        // A record never crosses a 64 KiB boundary.
        const qint64 limit = std::min<qint64>(size, pos + qint64(0x10000 - (address & 0xFFFF)));
        int len = 0;
        int ffRun = 0;
        while (len < MaxRecLen && pos + len < limit) {
            ffRun = bytes[pos + len] == 0xFF ? ffRun + 1 : 0;
            ++len;
            // A run of 0xFF that will not end inside this record is left for skipping.
            if (SkipFill && ffRun > MaxRecLen - len) {
                // With 10 data bytes followed by 0xFF, the fourth 0xFF makes len 14 and 4 > 2, so
                // len drops back to 10. The first byte is never 0xFF here, so at least one byte
                // remains and pos advances.
                len -= ffRun;
                break;
            }
        }
        // The address record must precede the data record it applies to.
        selectUpper(address >> 16);
        records.append(MakeRecord(rtDATA, quint16(address & 0xFFFF), bytes + pos, len));
        pos += len;
    }
    records.append(MakeRecord(rtEOF, 0, nullptr, 0));
    return records;
}

bool HexRecordsToText(const THexFileRecords& records, const QString& fileName)
{
    if (records.size() < 2)
        return false;
    QByteArray text;
    for (const THexFileRecord& rec : records) {
        text += ':' + Hex2(rec.RECLEN) + Hex2(quint8(rec.LOADOFFSET >> 8)) + Hex2(quint8(rec.LOADOFFSET & 0xFF)) +
                Hex2(rec.RECTYP);
        for (int i = 0; i < rec.RECLEN; ++i)
            text += Hex2(rec.data[size_t(i)]);
        // The stored checksum is written as it is, so a record changed after MakeRecord would be
        // saved with a stale one.
        text += Hex2(rec.CHKSUM) + '\n';
    }
    QString error;
    if (!SaveBytesToFile(fileName, text, &error))
        ShowErrorAndAbort(Format(QStringLiteral("Cannot create file \"%s\". %s"), fileName, error));
    return true;
}

bool SaveHexFile(const QByteArray& image, quint32 StartAddress, const QString& fileName, bool SkipFill)
{
    // Returns false without touching the file for an empty image, or with SkipFill for one that is
    // all 0xFF.
    return HexRecordsToText(ImageToHexRecords(image, StartAddress, SkipFill), fileName);
}

QByteArray ReadFileBytes(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        ShowErrorAndAbort(Format(QStringLiteral("Cannot open file \"%s\". %s"), fileName, f.errorString()));
    return f.readAll();
}

THexFileRecords LoadHexRecords(const QString& fileName)
{
    THexFileRecords records;
    ParseHexText(ReadFileBytes(fileName), records);
    return records;
}

QByteArray LoadHexImage(const QString& fileName)
{
    const THexFileRecords records = LoadHexRecords(fileName);
    return records.isEmpty() ? QByteArray() : HexRecordsToImage(records);
}
