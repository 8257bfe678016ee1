#pragma once
// Intel HEX: text <-> records <-> flat memory image.
// Only the record types 00, 01, 02 and 04 are produced or interpreted.

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

enum TRecordType : quint8 { rtDATA = 0, rtEOF = 1, rtESA = 2, rtSSA = 3, rtELA = 4, rtSLA = 5 };

struct THexFileRecord {
    quint8 RECLEN = 0;
    quint16 LOADOFFSET = 0;
    TRecordType RECTYP = rtDATA;
    std::array<quint8, 256> data{};
    quint8 CHKSUM = 0;
};
using THexFileRecords = QList<THexFileRecord>;

// Flash of ARM MCUs starts here; an image whose data starts there is indexed
// from this address instead of 0.
constexpr quint32 HexArmImageBase = 0x08000000;
// No supported MCU has more flash than this past the image base; a file that
// asks for more is refused rather than allocated.
constexpr quint32 HexMaxImageSize = 0x100000;

// Two's complement of the 8-bit sum of length, offset, type and data.
quint8 CalcRecordChecksum(const THexFileRecord& rec);

// Parses HEX text (optionally after a UTF-8 byte-order mark). A malformed
// text shows the error and aborts the running operation; a missing end
// record asks Abort/Ignore (Ignore keeps the records read so far).
void ParseHexText(const QByteArray& text, THexFileRecords& records);

// The flat image of the records (gaps 0xFF). Refuses, with the error shown and
// the operation aborted, descending extended addresses and images larger than
// HexMaxImageSize.
QByteArray HexRecordsToImage(const THexFileRecords& records);

// Records for an image placed at StartAddress (ARM when at or above
// HexArmImageBase); with SkipFill runs of 0xFF are left out.
THexFileRecords ImageToHexRecords(const QByteArray& image, quint32 StartAddress, bool SkipFill);

// Writes the records as HEX text; false (nothing written) when there is no
// more than the end record. A file that cannot be written aborts with the error shown.
bool HexRecordsToText(const THexFileRecords& records, const QString& fileName);

bool SaveHexFile(const QByteArray& image, quint32 StartAddress, const QString& fileName, bool SkipFill);

// File readers; a file that cannot be read aborts with the error shown.
QByteArray ReadFileBytes(const QString& fileName);
THexFileRecords LoadHexRecords(const QString& fileName);
QByteArray LoadHexImage(const QString& fileName);
