#pragma once
// The catalogue of every firmware image the program can flash: the hex
// library "Torvan32Hex.dll" beside the program, external "*.hex" files in the
// firmware folder and files the firmware server offers for an ESC's layout.
// One catalogue per process (FirmwareHexFiles), freed by the interface manager.

#include "TorvanParameters.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

// One catalogue entry.
struct TTorvanResource {
    quint8 ESCMode = quint8(_INVALID_MODE);
    int FirmwareRev = 0;
    QByteArray ESCLayout;     // layout name, UTF-8
    int IdxStartHex = 0;      // library entries: start of the HEX text in the text area
    int LenHex = 0;           // library entries: its length (> 0); 0 otherwise
    QString LocalFileName;    // external entries: full path
    QString ServerFileName;   // server entries: file name on the server
    QString FirmwareRevStr;
    QString Description;
    QByteArray HexBytes;      // server entries: the downloaded HEX text, once fetched
};
using PTorvanResource = TTorvanResource*;

// When the server was last asked for a layout and mode (program clock, ms).
struct TServerCheckItem {
    QString ESCLayout;
    TESCMode ESCMode = _INVALID_MODE;
    qint64 SearchTime = 0;
};

// The library file's name beside the program, and what it must hold.
inline const QString HexLibraryFileName = QStringLiteral("Torvan32Hex.dll");
inline constexpr char HexLibraryMagic[] = "Torvan32Hex";
inline constexpr int HexLibraryVersionMin = 32812;
inline constexpr int HexLibraryVersionMax = 32813;

class TFirmwareHexFiles {
public:
    TFirmwareHexFiles();
    ~TFirmwareHexFiles();
    TFirmwareHexFiles(const TFirmwareHexFiles&) = delete;
    TFirmwareHexFiles& operator=(const TFirmwareHexFiles&) = delete;

    int Count() const { return int(FHexList.size()); }

    // Reloads everything; true when the library loaded. Without a library
    // file the external files are listed all the same; a library that is
    // there but unusable lists nothing.
    bool InitFirmware();
    // Whether the library file is there at all (whatever it holds).
    static bool LibraryFileExists();
    void AddExternalHexToList();
    bool AddServerHexToList(const QString& ESCLayout, TESCMode ESCMode);
    void SortHexList();
    void ClearServerTimoutList();
    void ClearHexList();

    int FindHexListIndexByFWRev(int aFirmwareRev, const QByteArray& aESCLayout, TESCMode aESCMode) const;
    int FindHexListIndexByDescripton(const QString& ADescripton) const;
    QString BuildDescription(const TTorvanResource* pItem) const;

    // The flat firmware image of an entry; empty when out of range or nothing loaded.
    QByteArray LoadTorvanHexResAsBinString(int HexListIndex);
    QByteArray LoadTorvanHexResAsHexString(qint64 Offset, int len);
    QByteArray LoadHexFileAsHexString(const QString& FileName) const;
    QByteArray LoadHexFileAsBinString(const QString& FileName) const;

    // Getters: an index at or beyond Count gives 0, false or empty; a
    // negative one throws std::out_of_range.
    int GetESCMode(int Index) const;
    int GetFirmwareRev(int Index) const;
    bool GetIsBetaRev(int Index) const;
    QString GetFirmwareRevStr(int Index) const;
    QByteArray GetESCLayout(int Index) const;
    int GetIdxStartHex(int Index) const;
    int GetLenHex(int Index) const;
    QString GetLocalFileName(int Index) const;
    QString GetServerFileName(int Index) const;
    QString GetDescription(int Index) const;
    QByteArray GetHexBytes(int Index) const;
    void SetHexBytes(int Index, const QByteArray& value);

    bool OpenFile(bool openCreate);
    void CloseFile();

    int DLLVersion() const { return FDLLVersion; }
    bool IsHexListLoaded() const { return FIsHexListLoaded; }

private:
    const TTorvanResource* Item(int Index) const;
    bool LoadLibrary();
    void LogLibraryFailed(const QString& childLine) const;
    void LogLibraryAbsent() const;
    void AppendOrReplace(std::unique_ptr<TTorvanResource> item, int& added, int& replaced);

    std::vector<std::unique_ptr<TTorvanResource>> FHexList;
    QString FHexPath;
    int FDLLVersion = 0;
    std::unique_ptr<QFile> FFileStream;
    qint64 FHexFileStartOffet = 0;
    bool FIsOpenRead = false;
    bool FIsOpenWrite = false;
    QList<TServerCheckItem> FServerCheckedAr;
    bool FIsHexListLoaded = false;
};

// The process-wide catalogue, created empty on first call. Deleting it clears
// the global, so that the next call creates a new one.
TFirmwareHexFiles* FirmwareHexFiles();
