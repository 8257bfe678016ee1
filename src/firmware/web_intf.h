#pragma once
// The publisher's web service over HTTPS: the update check (status request),
// HEAD look-ups of firmware files and firmware downloads. A TWebHandler
// serves one request (or one series of HEAD requests); the plain routines
// below create one, run it and free it. Transfers block the caller (a local
// event loop) and never raise: every failure is a false result with a text.

#include "TorvanParameters.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

enum TCheckSeverAndUpdateMode { _AUTO_CHECK = 0, _MANUAL_CHECK = 1, _FLASH_CHECK = 2, _PARA_SET_CHECK = 3 };

// A check before a flash that did not pass: its error box says so, and the
// manager keeps it in the status line.
inline const QString rsFlashStoppedByUpdateCheck =
    QStringLiteral("Not flashed: the update check before flashing did not pass.");

// Date-time (days since 1899-12-30) of the last check that got a usable
// answer, and the last program version the server announced. The main window
// loads and stores them; the automatic check writes them on its own thread.
extern std::atomic<double> LastTimeCheckedUpdate;
extern std::atomic<int> LastVersionChecked;

// Settings of the web service in the settings file. Empty base addresses
// mean that no server is configured.
namespace WebSettingKeys {
inline const QString Section = QStringLiteral("WebService");
inline const QString StatusServerBase = QStringLiteral("StatusServerBase");
inline const QString HexServerBase = QStringLiteral("HexServerBase");
// Pass phrase of the reply cipher; default: DefaultWebPassPhrase().
inline const QString PassPhrase = QStringLiteral("PassPhrase");
// AES-256 key as 64 hex digits; default: SHA-256 of the pass phrase.
inline const QString Key = QStringLiteral("Key");
// A PEM file of CA certificates trusted in addition to the system's.
inline const QString CACertificates = QStringLiteral("CACertificates");
} // namespace WebSettingKeys

// The pass phrase the server shares unless the settings name another one:
// the catalogue names of the settings-block parameters in id order, joined
// without separator.
QString DefaultWebPassPhrase();

struct TWebSettings {
    QString StatusServerBase;
    QString HexServerBase;
    QByteArray Key;      // 32 bytes; empty when the key setting is malformed
    QList<QSslCertificate> ExtraCaCertificates;

    // Reads MainIni (on the GUI thread, whichever thread asks); no MainIni
    // gives empty addresses and the default key.
    static TWebSettings Read();
};

class TWebHandler {
public:
    TWebHandler();
    ~TWebHandler();
    TWebHandler(const TWebHandler&) = delete;
    TWebHandler& operator=(const TWebHandler&) = delete;

    void SetConnectTimeout(int ms);
    const TWebSettings& Settings() const { return FSettings; }
    qint64 ElapsedTime() const { return FElapsedTime; }

    bool CheckStatus(QString& sToken, QString& sText, QString& sUrl, int TestDataLen);
    // url is a base address, FileName the query behind it.
    bool LoadServerFile(const QString& url, const QString& FileName, QString& resMsg, int& AStatusCode);
    bool ExistsServerFile(const QString& url, const QString& FileName, QString& resMsg, int& AStatusCode);
    bool GetServerHexFileNames(const QString& ESC_Layout, TESCMode ESC_Mode, quint8 FWMainRev,
                               const QByteArray& FWSubRevisions, QByteArray& HexFileVersionsFound,
                               QStringList& HexFilesFound, qint64& OperationTime, int& StatusCode);
    bool CheckCryt(QString& sFailReason);

    bool HttpGetString(const QString& Base, const QString& Query, QString& Reply, int& Status);
    bool HttpHeadExists(const QString& Base, const QString& Query, QString& Reply, int& Status);

    // The reply cipher: Base64 of a 16-byte IV followed by the AES-256-CBC
    // ciphertext with PKCS#7 padding. False when the text is not of that form.
    bool Decipher(const QByteArray& reply, QString& plain) const;
    QByteArray Encipher(const QString& plain, const QByteArray& iv) const;

    static void WipeString(QString& S);
    static void WipeBytes(QByteArray& B);

private:
    bool Transfer(bool head, const QString& Base, const QString& Query, QString& Reply, int& Status);
    void DoDownloadProgress(qint64 received, qint64 total);
    void DoAbortDownload();

    TWebSettings FSettings;
    std::unique_ptr<QNetworkAccessManager> FNam;
    QNetworkReply* FReply = nullptr;
    int FConnectTimeout = 30000;
    int FResponseTimeout = 30000;
    qint64 FExpectedSize = 0;
    bool FAborted = false;
    bool FInfoOpen = false;
    bool FInProgress = false;
    QString FFilename;
    qint64 FElapsedTime = 0;
};

bool CheckSeverAndUpdate(TCheckSeverAndUpdateMode Mode, qint64& LastServerTime, int TestDataLen);
bool LoadServerFileOnce(const QString& Base, const QString& FileName, QString& Reply, qint64& ElapsedMs, int& Status);
// FileName is the plain server file name; a name with a blank is refused,
// any other is percent-encoded for the address. A download succeeds only
// when it ended cleanly with every announced byte, and never above 16 MiB.
bool LoadHexServerFile(const QString& FileName, QString& Reply, qint64& ElapsedMs, int& Status);
bool GetServerHexFileNamesOnce(const QString& Layout, TESCMode Mode, quint8 MainRev, const QByteArray& Subs,
                               QByteArray& FoundSubs, QStringList& Names, qint64& TotalMs, int& Status);
int ParseAvailableVersion(const QString& Text);
