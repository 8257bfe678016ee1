// torvan-sim: serves an emulated device on a pseudo-terminal for manual
// tries and end-to-end tests of the window. It links the host side at the
// path given, prints it, and runs until stopped (Ctrl+C, SIGTERM).

#include "SimFrontEnd.h"
#include "SimRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

bool ParseNumber(const QString& text, int& value)
{
    bool ok = false;
    value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok;
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "torvan-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvan-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves emulated ESCs on a pseudo-terminal and links it at LINK (for example "
                       "/tmp/ttyACM-sim0). Runs until stopped."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("LINK"), QStringLiteral("Path of the symbolic link to create."));
    const QCommandLineOption frontEnd(QStringLiteral("frontend"),
                                      QStringLiteral("Protocol of the device: %1 (default: %2).")
                                          .arg(SimFrontEndNames().join(QStringLiteral(", ")), SimFrontEndNames().first()),
                                      QStringLiteral("name"), SimFrontEndNames().first());
    const QCommandLineOption escs(QStringLiteral("escs"), QStringLiteral("Number of ESCs, 1 to 8 (default: 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption mcu(QStringLiteral("mcu"), QStringLiteral("MCU id of the ESCs (default: 0x3306)."),
                                 QStringLiteral("id"), QStringLiteral("0x3306"));
    const QCommandLineOption flash(QStringLiteral("flash-size"),
                                   QStringLiteral("Flash size in bytes (default: 32768)."), QStringLiteral("bytes"),
                                   QStringLiteral("32768"));
    const QCommandLineOption page(QStringLiteral("page-size"),
                                  QStringLiteral("Flash page size in bytes (default: 1024)."), QStringLiteral("bytes"),
                                  QStringLiteral("1024"));
    const QCommandLineOption bootRev(QStringLiteral("bootloader-rev"),
                                     QStringLiteral("Bootloader revision (default: 105)."), QStringLiteral("n"),
                                     QStringLiteral("105"));
    const QCommandLineOption echo(QStringLiteral("echo"),
                                  QStringLiteral("The line echoes every byte, as a one-wire adapter does."));
    parser.addOptions({frontEnd, escs, mcu, flash, page, bootRev, echo});
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1)
        return Fail(QStringLiteral("give exactly one LINK path (see --help)"));

    TSimEscConfig esc;
    int count = 0, id = 0, flashSize = 0, pageSize = 0, rev = 0;
    if (!ParseNumber(parser.value(escs), count) || count < 1 || count > 8)
        return Fail(QStringLiteral("--escs must be 1 to 8"));
    if (!ParseNumber(parser.value(mcu), id) || id <= 0 || id > 0xFFFF)
        return Fail(QStringLiteral("--mcu must be a 16-bit id"));
    if (!ParseNumber(parser.value(flash), flashSize) || !ParseNumber(parser.value(page), pageSize) || pageSize <= 0
        || flashSize < 2 * 8192 || flashSize % pageSize != 0)
        return Fail(QStringLiteral("--flash-size must be a multiple of --page-size and at least 16384"));
    if (!ParseNumber(parser.value(bootRev), rev) || rev < 0 || rev > 255)
        return Fail(QStringLiteral("--bootloader-rev must be 0 to 255"));
    esc.McuId = uint16_t(id);
    esc.FlashSize = flashSize;
    esc.PageSize = pageSize;
    esc.BootloaderRev = uint8_t(rev);

    std::unique_ptr<TSimFrontEnd> fe = CreateSimFrontEnd(parser.value(frontEnd));
    if (!fe)
        return Fail(QStringLiteral("unknown front end \"%1\"").arg(parser.value(frontEnd)));

    // The rig's thread must not take the stop signals; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TSimRig rig(std::move(fe), TSimRigOptions().WithEscs(count).WithEsc(esc).WithEcho(parser.isSet(echo)));
    QString error;
    if (!rig.Start(&error))
        return Fail(error);
    if (!rig.LinkAt(args.first(), &error))
        return Fail(error);
    std::printf("%s -> %s\n", qPrintable(args.first()), qPrintable(rig.PortPath()));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    rig.Stop();
    return 0;
}
