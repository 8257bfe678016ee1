#include "HexRes.h"

#include "Abort.h"
#include "LangRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanSConst.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

TFirmwareHexFiles* gFirmwareHexFiles = nullptr;

// Server files are asked for these sub revisions of main revision 32.
constexpr quint8 ServerMainRev = 32;
const QByteArray ServerSubRevs = QByteArrayLiteral("\x46\x50"); // 70, 80
constexpr qint64 ServerCheckIntervalMs = 10000;

QString LibraryFileName()
{
    return AppDir + HexLibraryFileName;
}

// Reads exactly n bytes at pos; false when the file is shorter.
bool ReadAt(QFile& f, qint64 pos, qint64 n, QByteArray& out)
{
    out.clear();
    if (pos < 0 || n < 0 || pos + n > f.size() || !f.seek(pos))
        return false;
    out = f.read(n);
    return out.size() == n;
}

bool ReadInt32(QFile& f, qint64 pos, qint32& v)
{
    QByteArray b;
    if (!ReadAt(f, pos, 4, b))
        return false;
    v = qFromLittleEndian<qint32>(b.constData());
    return true;
}

} // namespace

TFirmwareHexFiles* FirmwareHexFiles()
{
    if (!gFirmwareHexFiles)
        gFirmwareHexFiles = new TFirmwareHexFiles();
    return gFirmwareHexFiles;
}

TFirmwareHexFiles::TFirmwareHexFiles()
    : FHexPath(Torvan32HexFilesDir)
{
}

TFirmwareHexFiles::~TFirmwareHexFiles()
{
    ClearHexList();
    CloseFile();
    FServerCheckedAr.clear();
    if (gFirmwareHexFiles == this)
        gFirmwareHexFiles = nullptr;
}

void TFirmwareHexFiles::ClearHexList()
{
    FHexList.clear();
}

void TFirmwareHexFiles::ClearServerTimoutList()
{
    FServerCheckedAr.clear();
}

bool TFirmwareHexFiles::OpenFile(bool openCreate)
{
    // The library is only ever read.
    Q_UNUSED(openCreate);
    if (FFileStream)
        return true;
    const QString name = LibraryFileName();
    if (!QFileInfo::exists(name))
        return false;
    auto f = std::make_unique<QFile>(name);
    if (!f->open(QIODevice::ReadOnly))
        return false;
    FFileStream = std::move(f);
    FIsOpenRead = true;
    FIsOpenWrite = false;
    return true;
}

void TFirmwareHexFiles::CloseFile()
{
    FFileStream.reset();
    FIsOpenRead = false;
    FIsOpenWrite = false;
}

void TFirmwareHexFiles::LogLibraryFailed(const QString& childLine) const
{
    if (!LogEnabled())
        return;
    LogWriteNavy(LibraryFileName() + QStringLiteral(" "));
    LogWriteLnRed(QStringLiteral("FAILED to load"));
    TLogChildGuard child;
    LogWriteLnNavy(childLine);
}

void TFirmwareHexFiles::LogLibraryAbsent() const
{
    if (!LogEnabled())
        return;
    LogWriteNavy(LibraryFileName() + QStringLiteral(" "));
    LogWriteLnBlack(QStringLiteral("not present"));
    TLogChildGuard child;
    LogWriteLnNavy(QStringLiteral("No hex library: the firmware list holds the hex files of the firmware folder."));
}

bool TFirmwareHexFiles::InitFirmware()
{
    ClearHexList();
    FIsHexListLoaded = false;
    InitESCDefaults();

    if (!OpenFile(false)) {
        // Nothing ships the library: without it the user's own files are
        // still the catalogue, and its absence is no failure. A library
        // that is there but unreadable is one, like a corrupt library.
        if (LibraryFileExists()) {
            LogLibraryFailed(Format(rsLoadHexLibError, LibraryFileName()));
            return false;
        }
        LogLibraryAbsent();
        AddExternalHexToList();
        SortHexList();
        return false;
    }
    FIsHexListLoaded = LoadLibrary();
    if (!FIsHexListLoaded)
        ClearHexList();
    CloseFile();

    if (FIsHexListLoaded) {
        AddExternalHexToList();
        SortHexList();
    }
    return FIsHexListLoaded;
}

bool TFirmwareHexFiles::LibraryFileExists()
{
    return QFileInfo::exists(LibraryFileName());
}

// Header, digest and entry table, in this order; the first failure ends it.
bool TFirmwareHexFiles::LoadLibrary()
{
    QFile& f = *FFileStream;
    const qint64 size = f.size();
    if (size <= 15)
        return false;

    QByteArray magic;
    qint32 version = 0;
    ReadAt(f, 0, 11, magic);
    if (QString::fromUtf8(magic) != QLatin1String(HexLibraryMagic)) {
        ShowError(rsHexLibCorrupt);
        return false;
    }
    ReadInt32(f, 11, version);
    FDLLVersion = version;
    if (version < HexLibraryVersionMin || version > HexLibraryVersionMax) {
        const QString msg = Format(rsHexLibWrongVersion, version);
        LogLibraryFailed(msg);
        ShowError(msg);
        return false;
    }

    // A digest that fails is reported like a wrong version: the message and
    // no library entries (start-up goes on).
    const auto corrupt = [this] {
        LogLibraryFailed(rsHexLibCorrupt);
        ShowError(rsHexLibCorrupt);
        return false;
    };
    qint32 digestLen = 0;
    ReadInt32(f, size - 4, digestLen);
    const qint64 dataEnd = size - 4 - digestLen;
    QByteArray digest;
    if (digestLen != 16 || dataEnd < 19 || !ReadAt(f, dataEnd, digestLen, digest))
        return corrupt();
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!f.seek(0))
        return corrupt();
    for (qint64 left = dataEnd; left > 0;) {
        const QByteArray chunk = f.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty())
            return corrupt();
        md5.addData(chunk);
        left -= chunk.size();
    }
    if (md5.result() != digest)
        return corrupt();

    // Entry table. A table or text that runs past the data counts as corrupt.
    std::vector<std::unique_ptr<TTorvanResource>> entries;
    {
        std::optional<TLogChildGuard> child;
        if (LogEnabled()) {
            LogWriteLnNavy(QStringLiteral("Loading Hex list: "));
            child.emplace();
        }
        qint32 n = 0;
        ReadInt32(f, 15, n);
        if (LogEnabled())
            LogWriteLnNavy(QStringLiteral("Reading Info for: %1 files").arg(n));
        if (n < 0 || qint64(n) * 14 > dataEnd - 19)
            return corrupt();
        qint64 pos = 19;
        for (qint32 i = 0; i < n; ++i) {
            QByteArray head;
            QByteArray layout;
            if (pos + 6 > dataEnd || !ReadAt(f, pos, 6, head))
                return corrupt();
            const int len = quint8(head[5]);
            qint32 idx = 0;
            qint32 lenHex = 0;
            if (pos + 14 + len > dataEnd || !ReadAt(f, pos + 6, len, layout) || !ReadInt32(f, pos + 6 + len, idx)
                || !ReadInt32(f, pos + 10 + len, lenHex))
                return corrupt();
            auto item = std::make_unique<TTorvanResource>();
            item->ESCMode = quint8(head[0]);
            item->FirmwareRev = qFromLittleEndian<qint32>(head.constData() + 1);
            item->ESCLayout = layout;
            item->IdxStartHex = idx;
            item->LenHex = lenHex;
            item->FirmwareRevStr = FirmwareRevToStr(item->FirmwareRev);
            item->Description = BuildDescription(item.get());
            entries.push_back(std::move(item));
            pos += 14 + len;
        }
        FHexFileStartOffet = pos;
        for (const auto& e : entries)
            if (e->LenHex <= 0 || e->IdxStartHex < 0 || FHexFileStartOffet + e->IdxStartHex + e->LenHex > dataEnd)
                return corrupt();
    }
    for (auto& e : entries)
        FHexList.push_back(std::move(e));

    if (LogEnabled()) {
        LogWriteNavy(LibraryFileName() + QStringLiteral(" "));
        LogWriteLnGreen(QStringLiteral("LOADED"));
        TLogChildGuard child;
        LogWriteNavy(QStringLiteral("Version:"));
        LogWriteLnGreen(QString::number(version));
    }
    return true;
}

void TFirmwareHexFiles::AppendOrReplace(std::unique_ptr<TTorvanResource> item, int& added, int& replaced)
{
    const int idx = FindHexListIndexByFWRev(item->FirmwareRev, item->ESCLayout, TESCMode(item->ESCMode));
    if (idx >= 0) {
        FHexList[size_t(idx)] = std::move(item);
        ++replaced;
    } else {
        FHexList.push_back(std::move(item));
        ++added;
    }
}

void TFirmwareHexFiles::AddExternalHexToList()
{
    if (FHexPath.isEmpty() || !QDir(FHexPath).exists())
        return;
    const bool log = LogEnabled();
    const qint64 start = MsSinceStart();
    std::optional<TLogChildGuard> child;
    if (log) {
        LogWriteLnBlack(QStringLiteral("Check Torvan32 ext. Hex files: "));
        child.emplace();
    }

    // Path order, so that which of two equal files wins does not depend on
    // the order the file system lists them in.
    QStringList files;
    QDirIterator it(FHexPath, {QStringLiteral("*.hex")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();

    int added = 0;
    int skipped = 0;
    int replaced = 0;
    for (const QString& path : files) {
        if (path.toUpper().contains(QStringLiteral("_BOOT.")))
            continue;
        QByteArray image;
        // A broken file has shown its message; the scan goes on without it.
        if (!CatchAbort([&] { image = LoadHexFileAsBinString(path); })) {
            ++skipped;
        } else if (!image.isEmpty()) {
            TTorvan esc;
            if (esc.ReadSetupFromBinString(image, false) != _SetupReadSuccess) {
                ++skipped;
            } else if (esc.IsWrongReleaseKind()) {
                continue;
            } else {
                auto item = std::make_unique<TTorvanResource>();
                item->ESCLayout = esc.Get_Eep_ESC_Layout().toUtf8();
                item->ESCMode = quint8(esc.GetESC_Mode());
                item->FirmwareRev = esc.GetFirmwareRev();
                item->FirmwareRevStr = esc.GetFirmwareRevStr();
                item->LocalFileName = path;
                item->Description = BuildDescription(item.get()) + QStringLiteral(" ~");
                const int before = replaced;
                AppendOrReplace(std::move(item), added, replaced);
                if (before == replaced && log && LogLevel > 1) {
                    LogWriteBlack(QStringLiteral("Found: "));
                    LogWriteLnGreen(esc.GetShortInfoString());
                }
            }
        }
        if (log && LogLevel > 1)
            LogWriteLnBlack(QStringLiteral("Found: ") + path);
    }

    if (log) {
        LogWriteBlack(QStringLiteral("Time elapsed (ms): "));
        LogWriteLnBlue(QString::number(MsSinceStart() - start));
        LogWriteBlack(QStringLiteral("Found new: "));
        LogWriteLnGreen(QString::number(added));
        if (skipped > 0) {
            LogWriteBlack(QStringLiteral("Skipped: "));
            LogWriteLnRed(QString::number(skipped));
        }
        if (replaced > 0) {
            LogWriteBlack(QStringLiteral("Replaced: "));
            LogWriteLnBlue(QString::number(replaced));
        }
    }
}

bool TFirmwareHexFiles::AddServerHexToList(const QString& ESCLayout, TESCMode ESCMode)
{
    if (!FIsHexListLoaded || ESCLayout.size() <= 1)
        return false;
    const QByteArray layout = ESCLayout.toUtf8();
    QByteArray subs;
    for (const char sub : ServerSubRevs)
        if (FindHexListIndexByFWRev(MakeFirmwareRev(ServerMainRev, quint8(sub)), layout, ESCMode) < 0)
            subs.append(sub);
    if (subs.isEmpty())
        return false;

    const qint64 now = MsSinceStart();
    for (int i = FServerCheckedAr.size() - 1; i >= 0; --i) {
        const TServerCheckItem& c = FServerCheckedAr[i];
        if (c.ESCLayout != ESCLayout || c.ESCMode != ESCMode)
            continue;
        if (c.SearchTime + ServerCheckIntervalMs > now)
            return false;
        FServerCheckedAr.removeAt(i);
    }

    QByteArray found;
    QStringList names;
    qint64 ms = 0;
    int status = 0;
    bool appended = false;
    if (GetServerHexFileNamesOnce(ESCLayout, ESCMode, ServerMainRev, subs, found, names, ms, status)) {
        for (int i = 0; i < found.size() && i < names.size(); ++i) {
            auto item = std::make_unique<TTorvanResource>();
            item->ESCMode = quint8(ESCMode);
            item->FirmwareRev = MakeFirmwareRev(ServerMainRev, quint8(found[i]));
            item->FirmwareRevStr = FirmwareRevToStr(item->FirmwareRev);
            item->ESCLayout = layout;
            item->ServerFileName = names[i];
            item->Description = BuildDescription(item.get()) + QStringLiteral(" ~sv");
            if (FindHexListIndexByFWRev(item->FirmwareRev, layout, ESCMode) < 0) {
                FHexList.push_back(std::move(item));
                appended = true;
            }
        }
    }
    FServerCheckedAr.append(TServerCheckItem{ESCLayout, ESCMode, MsSinceStart()});
    if (appended)
        SortHexList();
    return appended;
}

void TFirmwareHexFiles::SortHexList()
{
    std::stable_sort(FHexList.begin(), FHexList.end(), [](const auto& a, const auto& b) {
        const int byLayout = CompareText(QString::fromUtf8(a->ESCLayout), QString::fromUtf8(b->ESCLayout));
        if (byLayout != 0)
            return byLayout < 0;
        if (a->ESCMode != b->ESCMode)
            return a->ESCMode < b->ESCMode;
        if (a->FirmwareRev != b->FirmwareRev)
            return a->FirmwareRev > b->FirmwareRev;
        return a->LocalFileName < b->LocalFileName;
    });
}

int TFirmwareHexFiles::FindHexListIndexByFWRev(int aFirmwareRev, const QByteArray& aESCLayout, TESCMode aESCMode) const
{
    for (size_t i = 0; i < FHexList.size(); ++i) {
        const TTorvanResource& r = *FHexList[i];
        if (r.FirmwareRev == aFirmwareRev && r.ESCMode == quint8(aESCMode) && r.ESCLayout == aESCLayout)
            return int(i);
    }
    return -1;
}

int TFirmwareHexFiles::FindHexListIndexByDescripton(const QString& ADescripton) const
{
    for (size_t i = 0; i < FHexList.size(); ++i)
        if (FHexList[i]->Description == ADescripton)
            return int(i);
    return -1;
}

QString TFirmwareHexFiles::BuildDescription(const TTorvanResource* pItem) const
{
    return QStringLiteral("[Rev: ") + pItem->FirmwareRevStr + QStringLiteral("] ") + QString::fromUtf8(pItem->ESCLayout);
}

QByteArray TFirmwareHexFiles::LoadTorvanHexResAsHexString(qint64 Offset, int len)
{
    QByteArray text;
    if (OpenFile(false))
        ReadAt(*FFileStream, Offset, len, text);
    return text;
}

QByteArray TFirmwareHexFiles::LoadHexFileAsHexString(const QString& FileName) const
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray TFirmwareHexFiles::LoadHexFileAsBinString(const QString& FileName) const
{
    const QByteArray text = LoadHexFileAsHexString(FileName);
    if (text.isEmpty())
        return QByteArray();
    THexFileRecords records;
    ParseHexText(text, records);
    if (records.isEmpty())
        return QByteArray();
    return HexRecordsToImage(records);
}

QByteArray TFirmwareHexFiles::LoadTorvanHexResAsBinString(int HexListIndex)
{
    if (HexListIndex < 0 || HexListIndex >= Count())
        return QByteArray();
    TTorvanResource& r = *FHexList[size_t(HexListIndex)];
    QByteArray text;
    bool downloaded = false;
    if (r.LenHex > 0) {
        text = LoadTorvanHexResAsHexString(FHexFileStartOffet + r.IdxStartHex, r.LenHex);
    } else if (!r.LocalFileName.isEmpty()) {
        text = LoadHexFileAsHexString(r.LocalFileName);
    } else if (!r.HexBytes.isEmpty()) {
        text = r.HexBytes;
    } else {
        QString reply;
        qint64 ms = 0;
        int status = 0;
        if (LoadHexServerFile(r.ServerFileName, reply, ms, status)) {
            text = reply.toUtf8();
            downloaded = true;
        } else {
            ShowError(reply);
        }
    }
    if (text.isEmpty())
        return QByteArray();
    THexFileRecords records;
    ParseHexText(text, records);
    if (records.isEmpty())
        return QByteArray();
    // Kept only once it has parsed: a bad file is fetched again next time.
    if (downloaded)
        r.HexBytes = text;
    return HexRecordsToImage(records);
}

const TTorvanResource* TFirmwareHexFiles::Item(int Index) const
{
    if (Index < 0)
        throw std::out_of_range("firmware catalogue index out of range");
    if (Index >= Count())
        return nullptr;
    return FHexList[size_t(Index)].get();
}

int TFirmwareHexFiles::GetESCMode(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->ESCMode : 0;
}

int TFirmwareHexFiles::GetFirmwareRev(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->FirmwareRev : 0;
}

bool TFirmwareHexFiles::GetIsBetaRev(int Index) const
{
    const auto* r = Item(Index);
    return r && r->FirmwareRev % 10 > 0;
}

QString TFirmwareHexFiles::GetFirmwareRevStr(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->FirmwareRevStr : QString();
}

QByteArray TFirmwareHexFiles::GetESCLayout(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->ESCLayout : QByteArray();
}

int TFirmwareHexFiles::GetIdxStartHex(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->IdxStartHex : 0;
}

int TFirmwareHexFiles::GetLenHex(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->LenHex : 0;
}

QString TFirmwareHexFiles::GetLocalFileName(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->LocalFileName : QString();
}

QString TFirmwareHexFiles::GetServerFileName(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->ServerFileName : QString();
}

QString TFirmwareHexFiles::GetDescription(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->Description : QString();
}

QByteArray TFirmwareHexFiles::GetHexBytes(int Index) const
{
    const auto* r = Item(Index);
    return r ? r->HexBytes : QByteArray();
}

void TFirmwareHexFiles::SetHexBytes(int Index, const QByteArray& value)
{
    if (Item(Index))
        FHexList[size_t(Index)]->HexBytes = value;
}
