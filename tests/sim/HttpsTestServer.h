#pragma once
// A loopback HTTPS server for the web client tests: tests/sim/https_test_server.py
// run as a child process on 127.0.0.1. Its certificates come from a test CA
// that the openssl command makes once per test process; a second CA that no
// test trusts signs the "untrusted" certificate.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct THttpsTestCerts {
    QString CaFile;          // the test CA, PEM: what a test trusts through the settings
    QString CertFile, KeyFile;                    // server certificate signed by the test CA
    QString UntrustedCertFile, UntrustedKeyFile;  // signed by a CA nobody trusts
    QString Error;                                // empty when all were made
};

// Made on first call, kept for the life of the process.
const THttpsTestCerts& HttpsTestCerts();

class THttpsTestServer {
public:
    enum TCertKind { TrustedCert, UntrustedCert };

    explicit THttpsTestServer(TCertKind cert = TrustedCert, bool tls13Only = false);
    ~THttpsTestServer();
    THttpsTestServer(const THttpsTestServer&) = delete;
    THttpsTestServer& operator=(const THttpsTestServer&) = delete;

    // Starts the server; false with ErrorText when it could not.
    bool Start();
    const QString& ErrorText() const { return FError; }
    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>/"
    QString BaseUrl() const;

    // The status reply (enciphered with the key): token, then "text=...;"
    // and "url=...;" when given (a null text leaves the field out).
    void SetKeyHex(const QByteArray& keyHex);
    void SetStatus(const QString& token, const QString& text = QString(), const QString& url = QString());
    // A reply whose deciphered text is exactly plain.
    void SetStatusPlain(const QString& plain);
    // Files served below the base address (GET) and answered by HEAD.
    void SetFilesDir(const QString& dir);
    void SetDelayMs(int ms);
    void SetChunks(int size, int delayMs);
    void SetRedirectTo(const QString& location);
    // File answers that differ from the file: a made-up body of size bytes
    // for every file request (-1: the files again), a Content-Length other
    // than the body's (-1: the body's own), no length at all (the body ends
    // when the connection closes), and a close after that many body bytes
    // (-1: the whole body).
    void SetMadeUpBody(qint64 size);
    void SetAnnouncedLength(qint64 length);
    void SetNoLength(bool noLength);
    void SetCutAfter(qint64 bytes);
    // Back to plain files with their own lengths.
    void ResetFileAnswers();

    // The requests so far, "METHOD path" each, oldest first.
    QStringList Journal() const;
    // The same with the user agent and the TLS version, tab-separated.
    QStringList JournalDetails() const;
    // Body bytes each file GET wrote before it ended, oldest first.
    QList<qint64> SentBodyBytes() const;
    void ClearJournal();

private:
    void WriteConfig();
    void SetOrRemove(const QString& key, qint64 value);

    TCertKind FCertKind;
    bool FTls13Only;
    QTemporaryDir FDir;
    QJsonObject FConfig;
    std::unique_ptr<QProcess> FProc;
    int FPort = 0;
    QString FError;
};
