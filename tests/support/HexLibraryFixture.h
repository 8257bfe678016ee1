#pragma once
// Hex library files for tests: the header, the entry table, the text area,
// the MD5 digest and its length, as the firmware catalogue reads them.
// Header only: it uses the model's HEX writer and the catalogue's file name,
// which only the test programs of those layers and above link.

#include "HexRes.h"
#include "TorvanSConst.h"
#include "hexfile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

struct THexLibraryEntry {
    quint8 Mode = 2; // _MULTI
    qint32 Rev = 3280;
    QByteArray Layout;
    QByteArray Hex; // Intel HEX text
};

inline void AppendLE32(QByteArray& b, qint32 v)
{
    char le[4];
    qToLittleEndian(v, le);
    b.append(le, 4);
}

inline QByteArray HexLibraryBytes(const QList<THexLibraryEntry>& entries, qint32 version = 32813)
{
    QByteArray data("Torvan32Hex");
    AppendLE32(data, version);
    AppendLE32(data, qint32(entries.size()));
    QByteArray text;
    for (const THexLibraryEntry& e : entries) {
        data.append(char(e.Mode));
        AppendLE32(data, e.Rev);
        data.append(char(e.Layout.size()));
        data.append(e.Layout);
        AppendLE32(data, qint32(text.size()));
        AppendLE32(data, qint32(e.Hex.size()));
        text.append(e.Hex);
    }
    data.append(text);
    data.append(QCryptographicHash::hash(data, QCryptographicHash::Md5));
    AppendLE32(data, 16);
    return data;
}

// The Intel HEX text of a flash image from address 0 (ARM flash base).
inline QByteArray HexTextOf(const QByteArray& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    EXPECT_TRUE(SaveHexFile(image, 0x08000000, path, false));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Writes the library beside the program.
inline void WriteHexLibraryFile(const QByteArray& bytes)
{
    QFile f(AppDir + HexLibraryFileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
