/*
 * Makes throwaway certificates with openssl and drives a Python HTTPS server as a child process.
 * Start fetches the shared certificates, writes the config file, launches the script and waits for
 * the port it prints. The two sides then talk through files in the server's own temporary folder:
 * setters change FConfig and rewrite config.json, while the journal and byte counts are read back
 * from text files. Closing the child's standard input is the signal to stop, which the destructor
 * gives.
 */
#include "HttpsTestServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// Built from the path the compiler saw for this source, so the tests need the source tree at run
// time.
QString ScriptPath()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/https_test_server.py");
}

// Runs openssl with args in dir; empty on success, else its message.
QString RunOpenSsl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // A missing openssl ends up here too, because waitForFinished returns false when no process is
    // running.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2").arg(args.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()));
    return QString();
}

// Writes name.key and name.pem into dir; MakeServerCert finds the CA again by the same name. The
// key is left without a passphrase (-nodes), so that signing with it later does not stop to ask
// for one.
QString MakeCa(const QString& dir, const QString& name)
{
    return RunOpenSsl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                            QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("3"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Loopback %1").arg(name),
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                            QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                            QStringLiteral("-out"), name + QStringLiteral(".pem")});
}

// A server certificate for 127.0.0.1 and localhost, signed by ca.
QString MakeServerCert(const QString& dir, const QString& ca, const QString& name)
{
    // First of two steps: a new key and a signing request. The CA signs the request in the last
    // call below.
    QString err = RunOpenSsl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                                   QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                   QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                   QStringLiteral("-out"), name + QStringLiteral(".csr")});
    if (!err.isEmpty())
        return err;
    QFile ext(dir + QStringLiteral("/") + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(ext.fileName());
    // Clients match the host they connect to against subjectAltName. BaseUrl uses the numeric
    // address, so the IP entry is needed; the DNS entry covers localhost.
    ext.write("basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing flushes the text to disk before openssl opens the file by name.
    ext.close();
    return RunOpenSsl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), name + QStringLiteral(".csr"),
                            QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                            QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-extfile"), name + QStringLiteral(".ext"),
                            QStringLiteral("-out"), name + QStringLiteral(".pem")});
}

} // namespace

// The certificates are made once and the outcome is kept, a failure included: after an error,
// later calls return the same Error and do not try again.
const THttpsTestCerts& HttpsTestCerts()
{
    // Static and outside the lambda, because the returned paths point into this folder; it is
    // removed when the process ends.
    static QTemporaryDir dir;
    static const THttpsTestCerts certs = [] {
        THttpsTestCerts c;
        const QString d = dir.path();
        if (!dir.isValid()) {
            c.Error = QStringLiteral("no temporary folder for the test certificates");
            return c;
        }
        // The braced list is evaluated from left to right and in full before the loop starts. So
        // both CAs exist before the certificates they sign, and after a failure the remaining
        // commands still run; the first message is the one kept.
        for (const QString& err : {MakeCa(d, QStringLiteral("TestCA")), MakeCa(d, QStringLiteral("OtherCA")),
                                   MakeServerCert(d, QStringLiteral("TestCA"), QStringLiteral("server")),
                                   MakeServerCert(d, QStringLiteral("OtherCA"), QStringLiteral("untrusted"))}) {
            if (!err.isEmpty()) {
                c.Error = err;
                return c;
            }
        }
        c.CaFile = d + QStringLiteral("/TestCA.pem");
        c.CertFile = d + QStringLiteral("/server.pem");
        c.KeyFile = d + QStringLiteral("/server.key");
        c.UntrustedCertFile = d + QStringLiteral("/untrusted.pem");
        c.UntrustedKeyFile = d + QStringLiteral("/untrusted.key");
        return c;
    }();
    return certs;
}

THttpsTestServer::THttpsTestServer(TCertKind cert, bool tls13Only)
    : FCertKind(cert), FTls13Only(tls13Only)
{
}

THttpsTestServer::~THttpsTestServer()
{
    if (!FProc)
        return;
    // The script ends when its standard input closes; kill only our own child if it does not.
    FProc->closeWriteChannel();
    if (!FProc->waitForFinished(3000)) {
        FProc->kill();
        FProc->waitForFinished(3000);
    }
}

bool THttpsTestServer::Start()
{
    const THttpsTestCerts& certs = HttpsTestCerts();
    if (!certs.Error.isEmpty()) {
        FError = certs.Error;
        return false;
    }
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return false;
    }
    // Written even if no setter was called, so that the path passed to the script names an
    // existing file.
    WriteConfig();
    const bool trusted = FCertKind == TrustedCert;
    QStringList args{ScriptPath(),
                     QStringLiteral("--cert"), trusted ? certs.CertFile : certs.UntrustedCertFile,
                     QStringLiteral("--key"), trusted ? certs.KeyFile : certs.UntrustedKeyFile,
                     QStringLiteral("--config"), FDir.filePath(QStringLiteral("config.json")),
                     QStringLiteral("--journal"), FDir.filePath(QStringLiteral("journal.txt")),
                     QStringLiteral("--sent"), FDir.filePath(QStringLiteral("sent.txt"))};
    if (FTls13Only)
        args << QStringLiteral("--tls13-only");
    FProc = std::make_unique<QProcess>();
    // Standard output is kept for the port line; the script's error messages go straight to the
    // test's own error output and cannot mix with it.
    FProc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProc->start(QStringLiteral("python3"), args);
    if (!FProc->waitForStarted(10000)) {
        FError = QStringLiteral("python3 did not start: ") + FProc->errorString();
        return false;
    }
    // Generous: python starts slowly on a machine busy with parallel builds and tests.
    QDeadlineTimer deadline(60000);
    QByteArray out;
    // The line may arrive in pieces, so output is collected until a newline shows up. The wait
    // uses what is left of the deadline, which keeps the total within 60 seconds however many
    // pieces come.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (!FProc->waitForReadyRead(int(deadline.remainingTime())))
            break;
        out += FProc->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT ")) {
        FError = QStringLiteral("the test server did not report its port: ") + QString::fromLocal8Bit(out);
        return false;
    }
    // "PORT 40123" gives 40123: the prefix with its space is five characters. Text that is not a
    // number becomes 0, which the return below turns into a failure.
    FPort = line.mid(5).toInt();
    return FPort > 0;
}

QString THttpsTestServer::BaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(FPort);
}

// QSaveFile writes to a temporary file and renames it on commit, so a server reading at the same
// moment gets the old or the new settings whole, not half a file.
void THttpsTestServer::WriteConfig()
{
    QSaveFile f(FDir.filePath(QStringLiteral("config.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(FConfig).toJson());
        f.commit();
    }
}

void THttpsTestServer::SetKeyHex(const QByteArray& keyHex)
{
    FConfig[QStringLiteral("key_hex")] = QString::fromLatin1(keyHex);
    WriteConfig();
}

// Replaces the whole status object, so a text or url from an earlier call does not linger. The
// test is for null, not for empty: an empty but non-null text still writes the field.
void THttpsTestServer::SetStatus(const QString& token, const QString& text, const QString& url)
{
    QJsonObject st{{QStringLiteral("token"), token}};
    if (!text.isNull())
        st[QStringLiteral("text")] = text;
    if (!url.isNull())
        st[QStringLiteral("url")] = url;
    FConfig[QStringLiteral("status")] = st;
    WriteConfig();
}

// Uses the same key as SetStatus, so whichever was called last decides the reply.
void THttpsTestServer::SetStatusPlain(const QString& plain)
{
    FConfig[QStringLiteral("status")] = QJsonObject{{QStringLiteral("plain"), plain}};
    WriteConfig();
}

void THttpsTestServer::SetFilesDir(const QString& dir)
{
    FConfig[QStringLiteral("files_dir")] = dir;
    WriteConfig();
}

void THttpsTestServer::SetDelayMs(int ms)
{
    FConfig[QStringLiteral("delay_ms")] = ms;
    WriteConfig();
}

// Both values go out in one write, so the server does not see a new size with an old delay.
void THttpsTestServer::SetChunks(int size, int delayMs)
{
    FConfig[QStringLiteral("chunk_size")] = size;
    FConfig[QStringLiteral("chunk_delay_ms")] = delayMs;
    WriteConfig();
}

void THttpsTestServer::SetRedirectTo(const QString& location)
{
    FConfig[QStringLiteral("redirect_to")] = location;
    WriteConfig();
}

// A negative value removes the key, which stands for the default. Zero is stored as a real value:
// SetCutAfter(0) is different from SetCutAfter(-1).
void THttpsTestServer::SetOrRemove(const QString& key, qint64 value)
{
    if (value < 0)
        FConfig.remove(key);
    else
        FConfig[key] = value;
    WriteConfig();
}

void THttpsTestServer::SetMadeUpBody(qint64 size)
{
    SetOrRemove(QStringLiteral("body_size"), size);
}

void THttpsTestServer::SetAnnouncedLength(qint64 length)
{
    SetOrRemove(QStringLiteral("announce_length"), length);
}

void THttpsTestServer::SetNoLength(bool noLength)
{
    // Works as a flag by presence: true stores 1, false passes -1 and so removes the key.
    SetOrRemove(QStringLiteral("no_length"), noLength ? 1 : -1);
}

void THttpsTestServer::SetCutAfter(qint64 bytes)
{
    SetOrRemove(QStringLiteral("cut_after"), bytes);
}

// Removes the four keys directly and writes once, instead of four rewrites through SetOrRemove.
// The files folder, delay, chunk and redirect settings stay in force.
void THttpsTestServer::ResetFileAnswers()
{
    for (const char* key : {"body_size", "announce_length", "no_length", "cut_after"})
        FConfig.remove(QLatin1String(key));
    WriteConfig();
}

// One number per line; the empty piece after the last newline is skipped. A file that cannot be
// opened, as before it first exists, gives an empty list.
QList<qint64> THttpsTestServer::SentBodyBytes() const
{
    QFile f(FDir.filePath(QStringLiteral("sent.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<qint64> counts;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            counts << line.trimmed().toLongLong();
    return counts;
}

// Cuts each detail line at its first tab, which leaves the method and path.
QStringList THttpsTestServer::Journal() const
{
    QStringList lines = JournalDetails();
    for (QString& l : lines)
        l = l.section(QLatin1Char('\t'), 0, 0);
    return lines;
}

// Reads the file anew on each call, so a test can poll it while the server runs.
QStringList THttpsTestServer::JournalDetails() const
{
    QFile f(FDir.filePath(QStringLiteral("journal.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Empties the files instead of deleting them; one that does not exist yet is created empty, which
// reads back as no entries.
void THttpsTestServer::ClearJournal()
{
    for (const char* name : {"journal.txt", "sent.txt"}) {
        QFile f(FDir.filePath(QLatin1String(name)));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.close();
    }
}
