#pragma once
// A loopback HTTPS server for the web client tests: tests/sim/https_test_server.py
// run as a child process on 127.0.0.1. Its certificates come from a test CA
// that the openssl command makes once per test process; a second CA that no
// test trusts signs the "untrusted" certificate.

#include <QByteArray>
#include <QJsonObject>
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

    // The requests so far, "METHOD path" each, oldest first.
    QStringList Journal() const;
    // The same with the user agent and the TLS version, tab-separated.
    QStringList JournalDetails() const;
    void ClearJournal();

private:
    void WriteConfig();

    TCertKind FCertKind;
    bool FTls13Only;
    QTemporaryDir FDir;
    QJsonObject FConfig;
    std::unique_ptr<QProcess> FProc;
    int FPort = 0;
    QString FError;
};
