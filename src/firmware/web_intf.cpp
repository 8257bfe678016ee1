/*
 * Asks a status server whether a newer program version exists, and finds and fetches firmware
 * files over HTTPS. The free functions at the end create a TWebHandler per call, which reads its
 * settings and runs its requests through Transfer, a blocking call built on a local event loop.
 * Status replies are also AES-encrypted and are split into a token, a text and an address;
 * firmware files come back as plain text. Dialogs and settings access are moved to the GUI thread,
 * so a check may run on a worker thread while the GUI thread keeps processing events.
 */
#include "web_intf.h"

#include "Abort.h"
#include "FrameInfo.h"
#include "IniFile.h"
#include "LangRes.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "UrlHelper.h"
#include "VersionInfo.h"
#include "WebHelper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <functional>

// Atomic because the automatic check writes them from its own thread. The time is a day count and
// moves on when the server gave a usable answer; the version is 0 until an automatic check has
// been offered one.
std::atomic<double> LastTimeCheckedUpdate{0.0};
std::atomic<int> LastVersionChecked{0};

namespace {

const QString sUserAgent = QStringLiteral("TorvanSuite32 URI Client/1.0");
// The tokens include the closing ">", because CheckStatus cuts the reply just after that character
// and compares the whole piece.
const QString sTokenOK = QStringLiteral("OK>");
const QString sTokenMayUpdate = QStringLiteral("MAY_UPDATE>");
const QString sTokenUpdate = QStringLiteral("UPDATE>");
const QString sTokenErr = QStringLiteral("ERR>");
// Downloads above this size show the progress panel.
constexpr qint64 ProgressPanelMinSize = 102400;
// No firmware file comes near this; anything larger is refused unread.
constexpr qint64 MaxDownloadSize = 16 * 1024 * 1024;
const QString sDownloadTooLarge = QStringLiteral("The file is larger than 16 MiB.");
const QString sDownloadIncomplete = QStringLiteral("The download ended early (%d of %d bytes).");
const QString rsUpdateCheckSkipped = QStringLiteral("Update check skipped: no update server is configured.");
const QString rsUpdateCheckSkippedBox = QStringLiteral(
    "The update check was skipped because no update server is configured.\\n\\n"
    "Set the address StatusServerBase in the section [WebService] of %s.");
const QString rsCheckWebServiceSettings = QStringLiteral("Check the addresses in the section [WebService] of %s.");

bool IsGuiThread()
{
    // Without an application object there is no thread to switch to, so the caller counts as the
    // GUI thread and InGuiThread calls directly.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs f on the GUI thread and waits for it: the automatic check asks and
// tells the user from its own thread.
void InGuiThread(const std::function<void()>& f)
{
    // The direct call matters: a blocking queued call to the caller's own thread would deadlock.
    // Because the other path waits too, callers may capture their locals by reference.
    const auto guarded = [&f] { CatchAbort(f); };
    if (IsGuiThread())
        guarded();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), guarded, Qt::BlockingQueuedConnection);
}

bool AesCbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in, QByteArray& out)
{
    // Cleared first, so that a failure leaves the output empty. AES-256 needs exactly 32 key bytes
    // and CBC a 16-byte IV; OpenSSL reads that many through the bare pointers, so the sizes must
    // be checked before the call.
    out.clear();
    if (key.size() != 32 || iv.size() != 16)
        return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return false;
    // Padding adds 1 to 16 bytes on encryption, and OpenSSL may need up to one extra block of
    // room, so 32 spare bytes cover both directions. For 25 bytes of input the buffer has 57 and
    // the ciphertext takes 32.
    QByteArray buf(in.size() + 32, '\0');
    auto* o = reinterpret_cast<unsigned char*>(buf.data());
    int n1 = 0;
    int n2 = 0;
    // On decryption the final step checks the padding, so a wrong key or a damaged block usually
    // fails here. The buffer is wiped on failure too, as it may already hold plain text from the
    // first step.
    const bool ok = EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.constData()),
                                     int(in.size())) == 1
        && EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) == 1;
    if (ok)
        out = buf.left(n1 + n2);
    TWebHandler::WipeBytes(buf);
    return ok;
}

// The system's CA store, read once: reading it takes a noticeable time.
const QList<QSslCertificate>& SystemCaCertificates()
{
    static const QList<QSslCertificate> certs = QSslConfiguration::systemCaCertificates();
    return certs;
}

// The address part of a server file name. A name with a blank stays as it
// is, so that the transfer refuses it; encoding would hide the blank.
QString ServerFileQuery(const QString& name)
{
    if (name.contains(QLatin1Char(' ')))
        return name;
    // Percent-encoding yields pure ASCII, so the Latin-1 conversion loses nothing. A "+" becomes
    // "%2B" and a "/" becomes "%2F", which keeps the name a single path segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// A back-end message for the user, without the request address; a message
// that names the product's own server is replaced altogether.
QString CleanBackEndMessage(QString msg, const QString& url)
{
    // The address goes first, so that a product name occurring just inside it does not cause the
    // whole message to be replaced by the test below.
    if (!url.isEmpty())
        msg.replace(url, QString());
    if (msg.toUpper().contains(QStringLiteral("TORVAN")))
        msg = rsServerError;
    return msg;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

QString DefaultWebPassPhrase()
{
    QString s;
    // Joins the parameter names in enum order, both ends included. Renaming, adding or reordering
    // a parameter in this range therefore changes the default key, and replies enciphered with the
    // former one no longer decipher.
    for (int id = int(Eep_Invalid_ID); id <= int(Eep_Note_Array_ID); ++id)
        s += GetParameterName(TTorvanParameterID(id));
    return s;
}

TWebSettings TWebSettings::Read()
{
    TWebSettings w;
    // The INI object is used on the GUI thread, whichever thread creates the handler. Without it
    // the addresses stay empty, which later reads as "no server configured", and the key comes
    // from the default phrase.
    InGuiThread([&w] {
        namespace K = WebSettingKeys;
        QString phrase;
        QString keyText;
        QString caFile;
        if (MainIni) {
            w.StatusServerBase = MainIni->ReadString(K::Section, K::StatusServerBase, QString()).trimmed();
            w.HexServerBase = MainIni->ReadString(K::Section, K::HexServerBase, QString()).trimmed();
            // Not trimmed, unlike the other values: leading and trailing blanks belong to the
            // phrase and change the key.
            phrase = MainIni->ReadString(K::Section, K::PassPhrase, QString());
            keyText = MainIni->ReadString(K::Section, K::Key, QString()).trimmed();
            caFile = MainIni->ReadString(K::Section, K::CACertificates, QString()).trimmed();
        }
        if (phrase.isEmpty())
            phrase = DefaultWebPassPhrase();
        // An explicit key takes precedence over the phrase. If it is malformed there is no
        // fallback to the phrase: Key is not assigned, and CheckCryt reports the wrong length
        // before a request goes out.
        if (keyText.isEmpty()) {
            w.Key = QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Sha256);
        } else {
            const QByteArray hex = keyText.toLatin1();
            // 64 hex digits give the 32 key bytes. The digits are tested here because fromHex
            // skips invalid characters instead of failing. The cast to uchar is needed, since
            // isxdigit is undefined for negative char values.
            const bool isHex = hex.size() == 64
                && std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; });
            if (isHex)
                w.Key = QByteArray::fromHex(hex);
        }
        TWebHandler::WipeString(phrase);
        TWebHandler::WipeString(keyText);
        if (!caFile.isEmpty())
            w.ExtraCaCertificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
    });
    return w;
}

// ---------------------------------------------------------------------------
// TWebHandler

TWebHandler::TWebHandler()
    : FSettings(TWebSettings::Read()),
      FNam(std::make_unique<QNetworkAccessManager>())
{
    // With manual redirects a 3xx answer is not followed; it comes back as a status other than
    // 200, which Transfer reports as an error. The manager belongs to the thread that creates the
    // handler, so a handler must be used on that thread.
    FNam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    FNam->setCookieJar(nullptr);
}

TWebHandler::~TWebHandler()
{
    WipeBytes(FSettings.Key);
}

void TWebHandler::SetConnectTimeout(int ms)
{
    FConnectTimeout = ms;
}

void TWebHandler::WipeString(QString& S)
{
    if (S.isEmpty())
        return;
    // Overwritten before clear(), which by itself would just release the buffer with the text
    // still in it.
    std::fill(S.begin(), S.end(), QChar(0));
    S.clear();
}

void TWebHandler::WipeBytes(QByteArray& B)
{
    if (B.isEmpty())
        return;
    std::fill(B.begin(), B.end(), '\0');
    B.clear();
}

bool TWebHandler::Decipher(const QByteArray& reply, QString& plain) const
{
    plain.clear();
    // Trimming allows for a line break around the reply; other characters outside the Base64
    // alphabet make it fail. The decoded bytes are the 16-byte IV followed by whole cipher blocks,
    // so 32 is the smallest valid size, and 40, for example, is refused.
    auto result = QByteArray::fromBase64Encoding(reply.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray& decoded = result.decoded;
    if (!result || decoded.size() < 32 || decoded.size() % 16 != 0) {
        WipeBytes(decoded);
        return false;
    }
    QByteArray out;
    const bool ok = AesCbc(false, FSettings.Key, decoded.left(16), decoded.mid(16), out);
    WipeBytes(decoded);
    if (ok)
        plain = QString::fromUtf8(out);
    WipeBytes(out);
    return ok;
}

QByteArray TWebHandler::Encipher(const QString& plain, const QByteArray& iv) const
{
    // Builds the layout Decipher takes apart: Base64 of the IV followed by the ciphertext. On
    // failure the result is empty, which Decipher rejects in turn.
    QByteArray ct;
    if (!AesCbc(true, FSettings.Key, iv, plain.toUtf8(), ct))
        return QByteArray();
    return (iv + ct).toBase64();
}

bool TWebHandler::CheckCryt(QString& sFailReason)
{
    if (FSettings.Key.size() != 32) {
        sFailReason = rsWebCipherKeyInvalid;
        return false;
    }
    // A round trip through the same path a server reply takes.
    const QString probe = QStringLiteral("OK>text=cipher self-test;");
    QString back;
    // The probe's 25 bytes become 32 of ciphertext, 48 with the IV and 64 Base64 characters. A
    // fixed IV is enough, because the result stays inside the program.
    if (!Decipher(Encipher(probe, QByteArray(16, '\x5A')), back) || back != probe) {
        sFailReason = rsWebCipherSelfTestFailed;
        return false;
    }
    return true;
}

bool TWebHandler::HttpGetString(const QString& Base, const QString& Query, QString& Reply, int& Status)
{
    return Transfer(false, Base, Query, Reply, Status);
}

bool TWebHandler::HttpHeadExists(const QString& Base, const QString& Query, QString& Reply, int& Status)
{
    return Transfer(true, Base, Query, Reply, Status);
}

bool TWebHandler::Transfer(bool head, const QString& Base, const QString& Query, QString& Reply, int& Status)
{
    // Clears what an earlier request left behind, so that each early return below reports no
    // elapsed time and status 0. On success Reply holds the body of a GET and is empty for a HEAD;
    // otherwise it holds a message for the user.
    FExpectedSize = 0;
    FAborted = false;
    FElapsedTime = 0;
    Status = 0;
    Reply.clear();

    if (Query.contains(QLatin1Char(' '))) {
        Reply = FormatEsc(rsUnableToConnectDetail, rsWrongCharInConnectionString);
        return false;
    }
    if (!IsInternetAvailable()) {
        Reply = ExpandEscapes(rsNoInternetConnection);
        return false;
    }
    if (Base.isEmpty()) {
        // No server configured.
        Reply = rsUnableToConnect;
        return false;
    }

    // The two parts are joined without a separator. A base address for files must therefore end in
    // its own slash, while the status base ends just before the ".php" that CheckStatus puts at
    // the start of its query.
    QString urlText = Base + Query;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        Reply = FormatEsc(rsUnableToConnectError, rsWebHttpsOnly);
        WipeString(urlText);
        return false;
    }

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2);
    // Nothing here ignores certificate errors, so a server that fails verification ends the
    // transfer before an HTTP status exists, and Status stays 0.
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setPeerVerifyDepth(5);
    // Extra CAs come on top of the system's, which an explicit list would
    // otherwise replace.
    if (!FSettings.ExtraCaCertificates.isEmpty())
        ssl.setCaCertificates(SystemCaCertificates() + FSettings.ExtraCaCertificates);

    QNetworkRequest req(url);
    req.setSslConfiguration(ssl);
    req.setHeader(QNetworkRequest::UserAgentHeader, sUserAgent);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Also makes caches along the way revalidate, so that a newly published file or status is seen
    // at once.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Unpacked bytes only, so that the announced length is what arrives and
    // the size limit holds for what is kept.
    req.setRawHeader("Accept-Encoding", "identity");

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;

    QNetworkReply* reply = head ? FNam->head(req) : FNam->get(req);
    // Lets DoAbortDownload reach the running request; cleared as soon as the loop ends.
    FReply = reply;
    QByteArray body;
    bool tooLarge = false;
    const auto refuseTooLarge = [&] {
        // The flag is set before abort(), which can emit signals of the reply at once; the
        // handlers below test it and leave the refused data alone.
        tooLarge = true;
        reply->abort();
    };
    // Each connection has the loop or the watchdog at one end, so all of them end with these
    // locals. The reply outlives this method until its deferred deletion and must not call into
    // variables that are gone.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The connect time-out runs until the TLS session stands, then the
    // response time-out, restarted whenever data arrives.
    QObject::connect(reply, &QNetworkReply::encrypted, &watchdog, [&] { watchdog.start(FResponseTimeout); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &watchdog, [&] { watchdog.start(FResponseTimeout); });
    QObject::connect(&watchdog, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    if (!head) {
        // The body is taken as it arrives, so that no more than the limit is
        // ever held; an announced size above it is refused before any of it.
        reply->setReadBufferSize(256 * 1024);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (tooLarge || !announced.isValid())
                return;
            // An announced 20 MiB (20971520 bytes) exceeds the limit of 16777216 and is refused
            // here. Smaller sizes are reserved up front, so the body need not be moved while it
            // grows.
            if (announced.toLongLong() > MaxDownloadSize)
                refuseTooLarge();
            else
                body.reserve(announced.toLongLong());
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            if (tooLarge)
                return;
            // Enforces the limit when no length was announced. It counts before reading: with
            // 16777000 bytes held and 512 waiting the sum is 16777512, so the transfer stops and
            // the 512 are not taken.
            if (body.size() + reply->bytesAvailable() > MaxDownloadSize)
                refuseTooLarge();
            else
                body += reply->readAll();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &watchdog, [&](qint64 received, qint64 total) {
            if (tooLarge)
                return;
            // The time-out measures silence, not the whole download, so a slow transfer may take
            // longer than FResponseTimeout as long as data keeps coming.
            watchdog.start(FResponseTimeout);
            DoDownloadProgress(received, total);
        });
    }
    watchdog.start(FConnectTimeout);

    // If the reply has already finished, its signal is past and the loop would have nothing left
    // to end it.
    if (!reply->isFinished())
        loop.exec();
    watchdog.stop();
    FReply = nullptr;
    FElapsedTime = clock.elapsed();
    if (FInfoOpen) {
        FInfoOpen = false;
        CloseInfo(true);
    }

    Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Picks up bytes still waiting in the reply when the loop ended, under the same limit as
    // before.
    if (!head && !tooLarge && reply->isOpen() && reply->bytesAvailable() > 0) {
        if (body.size() + reply->bytesAvailable() > MaxDownloadSize)
            tooLarge = true;
        else
            body += reply->readAll();
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    // These three cases come before the status because they end the request through abort(),
    // possibly after the headers arrived. A download the user stops halfway may already have
    // status 200 and must still fail.
    if (FAborted) {
        Reply = rsOperationAbortedByUser;
    } else if (timedOut) {
        Reply = FormatEsc(rsUnableToConnectError, rsWebTimedOut);
    } else if (tooLarge) {
        Reply = FormatEsc(rsUnableToConnectError, sDownloadTooLarge);
    } else if (Status > 0) {
        ok = Status == 200;
        // A HEAD reply has no body, so its announced length is not compared. For a GET, 3000 bytes
        // received of 5000 announced is a failure despite status 200. Without an announced length,
        // the reply's own error is what reveals a broken transfer.
        if (ok && !head) {
            // Only a transfer that ended cleanly with every announced byte is the file.
            if (announced.isValid() && announced.toLongLong() != body.size()) {
                ok = false;
                Reply = FormatEsc(rsUnableToConnectError,
                                  Format(sDownloadIncomplete, qint64(body.size()), announced.toLongLong()));
            } else if (reply->error() != QNetworkReply::NoError) {
                ok = false;
                Reply = FormatEsc(rsUnableToConnectError, CleanBackEndMessage(reply->errorString(), urlText));
            } else {
                Reply = QString::fromUtf8(body);
            }
        } else if (!ok) {
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            Reply = FormatEsc(rsUnableToConnectError,
                              CleanBackEndMessage(Format(rsWebHttpStatus, Status, reason).trimmed(), urlText));
        }
    } else {
        // No HTTP status arrived: the name was not resolved, the connection was refused or the TLS
        // session failed, for instance.
        Reply = FormatEsc(rsUnableToConnectError, CleanBackEndMessage(reply->errorString(), urlText));
    }
    WipeBytes(body);
    WipeString(urlText);
    reply->deleteLater();
    return ok;
}

void TWebHandler::DoDownloadProgress(qint64 received, qint64 total)
{
    // The panel lives on the GUI thread; its handlers process GUI messages,
    // so guard against being entered again from inside them.
    if (FInProgress || FAborted || !IsGuiThread())
        return;
    FInProgress = true;
    // The total is -1 when the server announced no length, so no panel opens then, nor for a file
    // of 90000 bytes. The casts to int hold because announced sizes above 16 MiB were refused
    // earlier. If the panel fails to open, the next progress step tries again.
    if (!FInfoOpen && total > ProgressPanelMinSize) {
        FExpectedSize = total;
        FInfoOpen = ShowInfoProgress(int(total), true, true, [this](QObject*) { DoAbortDownload(); });
        if (FInfoOpen)
            SetInfoText(FFilename.isEmpty()
                            ? rsGettingData
                            : FormatEsc(rsDownloadingFile, QUrl::fromPercentEncoding(FFilename.toLatin1()),
                                        double(total) / 1048576.0));
    }
    if (FInfoOpen)
        SetInfoProgress(int(received));
    FInProgress = false;
}

void TWebHandler::DoAbortDownload()
{
    if (!WarningYesNo(rsAbortDownload))
        return;
    // Set before the abort, so that Transfer reports the user's choice rather than a network
    // error, and further progress steps are ignored.
    FAborted = true;
    if (FReply) {
        // Abort once the panel's handler has returned.
        QPointer<QNetworkReply> r = FReply;
        // With the reply as context, the call lapses if the reply is deleted first.
        QTimer::singleShot(0, r, [r] {
            if (r)
                r->abort();
        });
    }
}

bool TWebHandler::CheckStatus(QString& sToken, QString& sText, QString& sUrl, int TestDataLen)
{
    sToken.clear();
    sText.clear();
    sUrl.clear();
    if (!CheckCryt(sText)) {
        sToken = sTokenErr;
        return false;
    }
    // The dots are dropped from the version, so 32.8.1 is sent as 3281. Nothing is percent-encoded
    // here, so a blank in the product name would make Transfer refuse the request.
    QString query = QStringLiteral(".php?p=") + GetProductName() + QStringLiteral("&v=")
        + GetProductVersion().remove(QLatin1Char('.'));
    if (TestDataLen > 0)
        query += QStringLiteral("&test=") + QString(TestDataLen, QLatin1Char('a'));

    QString reply;
    int status = 0;
    if (!HttpGetString(FSettings.StatusServerBase, query, reply, status)) {
        sToken = sTokenErr;
        sText = reply.isEmpty() ? rsUnableToConnect : reply;
        return false;
    }
    // Base64 is ASCII, so Latin-1 keeps a valid reply intact. If deciphering fails, r stays empty
    // and so does the token, which CheckSeverAndUpdate treats as no answer.
    QByteArray raw = reply.toLatin1();
    WipeString(reply);
    QString r;
    Decipher(raw, r);
    WipeBytes(raw);

    const int gt = r.indexOf(QLatin1Char('>'));
    if (gt >= 0) {
        sToken = r.left(gt + 1);
        r.remove(0, gt + 1);
    }
    // Takes a field up to the first ";" and drops everything through it, so the text must come
    // before the address and neither may contain a ";". From "text=New;url=abc;" the first call
    // finds p = 0 and e = 8, takes the 3 characters "New" and leaves "url=abc;". A missing field
    // leaves its value empty and the rest untouched.
    const auto takeField = [&r](const QString& name, QString& value) {
        const int p = r.indexOf(name);
        const int e = r.indexOf(QLatin1Char(';'));
        if (p >= 0 && e > p) {
            value = r.mid(p + name.size(), e - p - name.size());
            r.remove(0, e + 1);
        }
    };
    takeField(QStringLiteral("text="), sText);
    takeField(QStringLiteral("url="), sUrl);
    WipeString(r);
    // False also for a required update, which is a proper answer; callers that must tell it from a
    // failure look at the token.
    return sToken == sTokenOK || sToken == sTokenMayUpdate;
}

bool TWebHandler::LoadServerFile(const QString& url, const QString& FileName, QString& resMsg, int& AStatusCode)
{
    if (!CheckCryt(resMsg))
        return false;
    // Set before the transfer, because the progress panel shows it. The panel decodes it, so the
    // name is expected in percent-encoded form.
    FFilename = FileName;
    return HttpGetString(url, FileName, resMsg, AStatusCode);
}

bool TWebHandler::ExistsServerFile(const QString& url, const QString& FileName, QString& resMsg, int& AStatusCode)
{
    if (!CheckCryt(resMsg))
        return false;
    FFilename = FileName;
    return HttpHeadExists(url, FileName, resMsg, AStatusCode);
}

bool TWebHandler::GetServerHexFileNames(const QString& ESC_Layout, TESCMode ESC_Mode, quint8 FWMainRev,
                                        const QByteArray& FWSubRevisions, QByteArray& HexFileVersionsFound,
                                        QStringList& HexFilesFound, qint64& OperationTime, int& StatusCode)
{
    // An invalid cipher key or an empty list of sub-revisions returns false without touching
    // StatusCode, so the caller should initialise it.
    HexFileVersionsFound.clear();
    HexFilesFound.clear();
    OperationTime = 0;
    QString reason;
    if (!CheckCryt(reason))
        return false;
    // One HEAD request per sub-revision. For 1, 2 and 3 answered with 200, 404 and 200, the
    // versions found are 1 and 3, at the same positions as their two names.
    for (const char sub : FWSubRevisions) {
        const QString name = GetHexFileName(ESC_Layout, ESC_Mode, FWMainRev, quint8(sub));
        QString reply;
        const bool found = HttpHeadExists(FSettings.HexServerBase, ServerFileQuery(name), reply, StatusCode);
        OperationTime += FElapsedTime;
        if (found) {
            HexFilesFound.append(name);
            HexFileVersionsFound.append(sub);
        }
        // No HTTP answer at all means the server is out of reach, and asking on could cost a
        // time-out per remaining name. A 404 does not stop the search.
        if (StatusCode <= 0)
            break;
    }
    return !HexFilesFound.isEmpty();
}

// ---------------------------------------------------------------------------
// Unit routines

int ParseAvailableVersion(const QString& Text)
{
    // Reads the word before "available": in "Version 32813 available" p is 14, the last blank
    // before it is at 7, and the result is 32813. A word that is not a plain decimal int, such as
    // "32.81", or one too large gives 0, as does "available" starting before position 4.
    const int p = Text.indexOf(QStringLiteral("available"));
    if (p < 4)
        return 0;
    const QString before = Text.left(p).trimmed();
    const int blank = before.lastIndexOf(QLatin1Char(' '));
    const QString word = (blank >= 0 ? before.mid(blank + 1) : before).trimmed();
    bool ok = false;
    const int v = word.toInt(&ok, 10);
    return ok ? v : 0;
}

namespace {

bool IsHttpsAddress(const QString& url)
{
    // QUrl returns the scheme in lower case, so "HTTPS" passes as well.
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

// The information or warning about a newer version; Yes opens the download
// page, which must be an https address.
void ShowNewVersion(const QString& text, const QString& url, bool warning)
{
    // The address comes from the server's reply. Unless it is an https one, the message is shown
    // without the offer to open it.
    const bool withUrl = IsHttpsAddress(url);
    if (!withUrl) {
        if (warning)
            ShowWarning(text);
        else
            ShowInfo(text);
        return;
    }
    const QString question = text + QLatin1Char('\n') + rsGoToWebpageAndDownload;
    if (warning ? WarningYesNo(question, mbYes) : ConfirmYesNo(question, mbYes))
        OpenURL(url);
}

// Where the user sets the web service's addresses.
QString SettingsFileName()
{
    return MainIni ? MainIni->FileName() : SettingsDir + GetProductName() + QStringLiteral(".ini");
}

// No status server configured: there is nothing to check against. Flashing
// goes on, the manual check says why nothing was asked, the automatic one
// stays silent and does not count as a check.
bool UpdateCheckSkipped(TCheckSeverAndUpdateMode Mode)
{
    switch (Mode) {
    case _AUTO_CHECK:
        return false;
    case _MANUAL_CHECK:
        InGuiThread([] { ShowInfo(FormatEsc(rsUpdateCheckSkippedBox, SettingsFileName())); });
        return false;
    default:
        InGuiThread([] {
            if (LogEnabled())
                LogWriteLnNavy(rsUpdateCheckSkipped);
        });
        // True lets the flash proceed, the same meaning the result of CheckSeverAndUpdate has.
        return true;
    }
}

} // namespace

bool CheckSeverAndUpdate(TCheckSeverAndUpdateMode Mode, qint64& LastServerTime, int TestDataLen)
{
    QString token;
    QString text;
    QString url;
    LastServerTime = 0;
    {
        // The handler lives in its own block, so its key is wiped and its connections are closed
        // before a dialog waits for the user.
        TWebHandler web;
        if (web.Settings().StatusServerBase.isEmpty())
            return UpdateCheckSkipped(Mode);
        web.CheckStatus(token, text, url, TestDataLen);
        LastServerTime = web.ElapsedTime();
    }
    const int v = ParseAvailableVersion(text);
    QString vt = VersionToText(v);
    if (!vt.isEmpty())
        vt.prepend(QLatin1Char(' '));
    // The program's own sentence is used when a version could be read or the server sent no text;
    // otherwise the server's text is shown as it came.
    const QString newVersionText = text.isEmpty() || !vt.isEmpty()
        ? FormatEsc(rsNewVersionAvailable, vt, GetProductName())
        : text;

    bool result = false;
    bool answered = true;
    if (token == sTokenOK) {
        result = true;
        if (Mode == _MANUAL_CHECK)
            InGuiThread([] { ShowInfo(FormatEsc(rsLatestVersionInUse, GetProductVersion(), GetProductName())); });
    } else if (token == sTokenMayUpdate) {
        result = true;
        if (Mode == _AUTO_CHECK && v != 0 && v != LastVersionChecked)
            LastVersionChecked = v;
        if (Mode == _AUTO_CHECK || Mode == _MANUAL_CHECK)
            InGuiThread([&] { ShowNewVersion(newVersionText, url, false); });
    } else if (token == sTokenUpdate) {
        // A required update stops a flash: the warning says nothing was written.
        const QString warning = Mode == _FLASH_CHECK
            ? newVersionText + QStringLiteral("\n\n") + rsFlashStoppedByUpdateCheck
            : newVersionText;
        InGuiThread([&] { ShowNewVersion(warning, url, true); });
    } else {
        // Reached with an error token, an unknown one or an undecipherable reply. The result stays
        // false, so a flash does not start; the automatic check fails without a message.
        answered = false;
        if (Mode != _AUTO_CHECK)
            InGuiThread([&] {
                // Before a flash the box is all the user sees: it says that
                // nothing was written.
                const QString stopped =
                    Mode == _FLASH_CHECK ? rsFlashStoppedByUpdateCheck + QStringLiteral("\n\n") : QString();
                ShowError(FormatEsc(rsFollowingMessageReceived, text, LastServerTime) + QStringLiteral("\n\n")
                          + stopped + Format(rsCheckWebServiceSettings, SettingsFileName()));
            });
    }
    // A required update counts as an answer too, although the result is false.
    if (answered)
        LastTimeCheckedUpdate = DateTimeToDays(QDateTime::currentDateTime());
    TWebHandler::WipeString(url);
    return result;
}

bool LoadServerFileOnce(const QString& Base, const QString& FileName, QString& Reply, qint64& ElapsedMs, int& Status)
{
    TWebHandler web;
    const bool ok = web.LoadServerFile(Base, FileName, Reply, Status);
    ElapsedMs = web.ElapsedTime();
    return ok;
}

bool LoadHexServerFile(const QString& FileName, QString& Reply, qint64& ElapsedMs, int& Status)
{
    // Unlike LoadServerFileOnce, this takes the plain file name and encodes it itself. Settings
    // are read anew per call, so a changed address applies to the next download.
    TWebHandler web;
    const bool ok = web.LoadServerFile(web.Settings().HexServerBase, ServerFileQuery(FileName), Reply, Status);
    ElapsedMs = web.ElapsedTime();
    return ok;
}

bool GetServerHexFileNamesOnce(const QString& Layout, TESCMode Mode, quint8 MainRev, const QByteArray& Subs,
                               QByteArray& FoundSubs, QStringList& Names, qint64& TotalMs, int& Status)
{
    // A single handler serves the whole series of requests, so that its network manager can reuse
    // the connection.
    TWebHandler web;
    return web.GetServerHexFileNames(Layout, Mode, MainRev, Subs, FoundSubs, Names, TotalMs, Status);
}
