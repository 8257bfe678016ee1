// torvan-sim: serves emulated ESCs on a pseudo-terminal for manual tries
// and end-to-end tests of the window. It links the host side at the path
// given, prints it, and runs until stopped (Ctrl+C, SIGTERM).

#include "DeviceInfo.h"
#include "SimFrontEnd.h"
#include "SimRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Reads "0x" text as base 16 and the rest as base 10: "0x1F" drops its first two characters and
// gives 31, "010" gives 10. A negative number parses too, so the callers check the range
// themselves. On failure value is 0, not its earlier content, so only the result tells a real 0
// from bad text.
bool ParseNumber(const QString& text, int& value)
{
    bool ok = false;
    value = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok;
}

// An ARM row of the catalogue by name (any letter case) or id.
bool FindArmMcu(const QString& text, uint16_t& id)
{
    // Names are tried before numbers, and the search begins at FirstArmMCUidx, so the name of an
    // earlier row is never accepted.
    for (int i = FirstArmMCUidx; i < MCUInfoList.size(); ++i) {
        if (MCUInfoList[i].DeviceName.compare(text, Qt::CaseInsensitive) == 0) {
            id = MCUInfoList[i].ID;
            return true;
        }
    }
    int value = 0;
    // The range test has to come before the cast to uint16_t: 65537 would wrap to 1 and could pass
    // as some other id. An id that the catalogue holds in a row before the ARM ones is refused
    // too, and id is left as it was.
    if (!ParseNumber(text, value) || value <= 0 || value > 0xFFFF || FindMCUidx(uint16_t(value)) < FirstArmMCUidx)
        return false;
    id = uint16_t(value);
    return true;
}

// Walks the same rows as FindArmMcu, so the names listed in the help are those that --mcu accepts.
QStringList ArmMcuNames()
{
    QStringList names;
    for (int i = FirstArmMCUidx; i < MCUInfoList.size(); ++i)
        names << MCUInfoList[i].DeviceName;
    return names;
}

// The flash of every ESC, one after another, replacing the file whole.
bool SaveFlash(TSimRig& rig, const QString& path, QString* error)
{
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a process
    // killed halfway leaves the previous flash file as it was.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    // A short or failed write clears ok, which ends the loop and also skips the commit below; the
    // unfinished temporary file is then dropped with the object.
    for (int i = 0; ok && i < rig.EscCount(); ++i)
        ok = file.write(rig.Esc(i).Flash()) == rig.Esc(i).FlashSize();
    ok = ok && file.commit();
    if (!ok && error)
        *error = QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
    return ok;
}

// Follows the journal: prints the ESCs' flash operations and keeps the flash
// file up to date after each erase or write.
void FollowFlashOps(TSimRig& rig, bool print, const QString& flashPath, const std::atomic<bool>& stop)
{
    TSimJournal& journal = rig.Journal();
    // Number of journal events handled so far; it is also the index at which the next batch
    // starts, so no event is printed twice.
    qsizetype seen = 0;
    while (!stop) {
        // The main thread sets stop without adding an event, so the condition looks at both. The
        // wait may also end with nothing new; the batch is then empty and the rest of the round
        // changes nothing.
        journal.WaitFor([&] { return stop || journal.Size() > seen; }, 200);
        const QList<TSimEvent> events = journal.EventsFrom(seen);
        seen += events.size();
        // Gathered over the whole batch, so that three writes that arrive together cost one
        // rewrite of the file, not three.
        bool changed = false;
        for (const TSimEvent& e : events) {
            if (e.Kind != TSimEvent::DeviceOp)
                continue;
            if (print)
                std::printf("esc%d %s\n", e.Esc, qPrintable(e.ToString()));
            // Failed operations do not count. "write" must match exactly, while any operation
            // whose name begins with "erase" is taken as an erase.
            changed = changed || (e.Ok && (e.What == QLatin1String("write") || e.What.startsWith(QLatin1String("erase"))));
        }
        // Output into a pipe or file is buffered in blocks; without the flush a reader would see
        // the operations much later.
        if (print)
            std::fflush(stdout);
        // A failed save is only reported. The thread goes on, and the next change writes the whole
        // flash again.
        if (changed && !flashPath.isEmpty()) {
            QString error;
            if (!SaveFlash(rig, flashPath, &error))
                std::fprintf(stderr, "torvan-sim: %s\n", qPrintable(error));
        }
    }
}

// Returns the exit code, so that main can report and leave in one statement. Messages go to
// stderr, which keeps stdout for the link line and the printed operations.
int Fail(const QString& message)
{
    std::fprintf(stderr, "torvan-sim: %s\n", qPrintable(message));
    return 2;
}

} // namespace

// Checks every option before anything is created, then blocks the signals, builds the rig, saves
// the first flash image, starts the rig and its watcher, and makes the link last. Ends with 0
// after a stop signal and with 2 when Fail was called.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvan-sim"));
    // The help texts and the option defaults below are both made from these two objects, so what
    // --help states is what an absent option gives.
    const SettingsFixtures::TBlockParams defaults;
    const TSimEscConfig escDefaults;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves emulated ESCs on a pseudo-terminal and links it at LINK (for example "
                       "/tmp/ttyACM-sim0). Runs until stopped."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("LINK"), QStringLiteral("Path of the symbolic link to create."));
    // The first name in the list is the default, so the list must not be empty and its order
    // matters.
    const QString firstFrontEnd = SimFrontEndNames().first();
    const QCommandLineOption frontEnd(
        QStringLiteral("frontend"),
        QStringLiteral("Protocol of the device: %1 (default: %2).").arg(SimFrontEndNames().join(QStringLiteral(", ")), firstFrontEnd),
        QStringLiteral("name"), firstFrontEnd);
    const QCommandLineOption escs(QStringLiteral("escs"), QStringLiteral("Number of ESCs, 1 to 8 (default: 1)."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption mcu(QStringLiteral("mcu"),
                                 QStringLiteral("MCU of the ESCs by name or id: %1 (default: %2).")
                                     .arg(ArmMcuNames().join(QStringLiteral(", ")), GetMCUName(defaults.McuId)),
                                 QStringLiteral("mcu"), GetMCUName(defaults.McuId));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware revision in the settings (default: %1.%2).")
                                          .arg(defaults.Main)
                                          .arg(defaults.Sub),
                                      QStringLiteral("main.sub"), QStringLiteral("%1.%2").arg(defaults.Main).arg(defaults.Sub));
    const QCommandLineOption layout(QStringLiteral("layout"),
                                    QStringLiteral("Layout name in the settings (default: %1).")
                                        .arg(QString::fromLatin1(defaults.Layout)),
                                    QStringLiteral("name"), QString::fromLatin1(defaults.Layout));
    const QCommandLineOption layoutRev(QStringLiteral("layout-rev"),
                                       QStringLiteral("Settings layout revision (default: %1).").arg(defaults.LayoutRev),
                                       QStringLiteral("n"), QString::number(defaults.LayoutRev));
    const QCommandLineOption bootRev(QStringLiteral("bootloader-rev"),
                                     QStringLiteral("Bootloader revision (default: %1).").arg(escDefaults.BootloaderRev),
                                     QStringLiteral("n"), QString::number(escDefaults.BootloaderRev));
    const QCommandLineOption erased(QStringLiteral("erased"), QStringLiteral("Start with an erased settings section."));
    const QCommandLineOption plain(QStringLiteral("plain"),
                                   QStringLiteral("Keep the settings section plain instead of enciphered."));
    const QCommandLineOption echo(QStringLiteral("echo"),
                                  QStringLiteral("The line echoes every byte, as a one-wire adapter does."));
    const QCommandLineOption answerDelay(QStringLiteral("answer-delay"),
                                         QStringLiteral("Every answer leaves this many ms later, as from a slow "
                                                        "device (default: 0)."),
                                         QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption ops(QStringLiteral("ops"),
                                 QStringLiteral("Print every operation of the ESCs on their flash as it happens "
                                                "(\"esc0 write 0x2000+256\")."));
    const QCommandLineOption flashFile(
        QStringLiteral("flash-file"),
        QStringLiteral("Keep the flash of the ESCs, one after another, in this file, rewritten after every erase "
                       "or write, so that it outlives the emulator, even when killed."),
        QStringLiteral("path"));
    parser.addOptions({frontEnd, escs, mcu, firmware, layout, layoutRev, bootRev, erased, plain, echo, answerDelay, ops,
                       flashFile});
    // Handles --help and unknown options by itself and ends the program there; the code below sees
    // known options only.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1)
        return Fail(QStringLiteral("give exactly one LINK path (see --help)"));

    // Starts from the fixture's defaults; fields that no option sets keep them.
    SettingsFixtures::TBlockParams block;
    // Plain ints, so that the checks see the number as typed. Narrowed to uint8_t first, 256 would
    // become 0 and pass.
    int count = 0, rev = 0, lay = 0, fwMain = 0, fwSub = 0;
    if (!ParseNumber(parser.value(escs), count) || count < 1 || count > 8)
        return Fail(QStringLiteral("--escs must be 1 to 8"));
    if (!FindArmMcu(parser.value(mcu), block.McuId))
        return Fail(QStringLiteral("--mcu: \"%1\" is no 32-bit ESC MCU").arg(parser.value(mcu)));
    // "32.80" gives 32 and 80. "32" and "32.8.1" have the wrong number of parts, and "32." has an
    // empty second part that does not parse. The parts are whole numbers, not a decimal fraction:
    // "32.8" means Sub 8, not 80.
    const QStringList fw = parser.value(firmware).split(QLatin1Char('.'));
    if (fw.size() != 2 || !ParseNumber(fw[0], fwMain) || !ParseNumber(fw[1], fwSub) || fwMain < 0 || fwMain > 255
        || fwSub < 0 || fwSub > 255)
        return Fail(QStringLiteral("--firmware must be main.sub, for example 32.80"));
    if (!ParseNumber(parser.value(layoutRev), lay) || lay < 0 || lay > 255)
        return Fail(QStringLiteral("--layout-rev must be 0 to 255"));
    if (!ParseNumber(parser.value(bootRev), rev) || rev < 0 || rev > 255)
        return Fail(QStringLiteral("--bootloader-rev must be 0 to 255"));
    int delayMs = 0;
    if (!ParseNumber(parser.value(answerDelay), delayMs) || delayMs < 0 || delayMs > 60000)
        return Fail(QStringLiteral("--answer-delay must be 0 to 60000"));
    // Further down an empty path means that no flash file is wanted, so an empty value given on
    // purpose has to be refused here or it would be ignored silently.
    if (parser.isSet(flashFile) && parser.value(flashFile).isEmpty())
        return Fail(QStringLiteral("--flash-file needs a path"));
    // The length is checked after the conversion, because these bytes are what goes into the
    // settings.
    const QByteArray layoutName = parser.value(layout).toLatin1();
    if (layoutName.isEmpty() || layoutName.size() > 30)
        return Fail(QStringLiteral("--layout must be 1 to 30 characters"));
    // The range checks above make these casts lossless.
    block.Main = uint8_t(fwMain);
    block.Sub = uint8_t(fwSub);
    block.LayoutRev = uint8_t(lay);
    block.Layout = layoutName;

    TSimEscConfig esc = SimEscConfig(block, !parser.isSet(plain));
    esc.BootloaderRev = uint8_t(rev);
    // Must follow SimEscConfig, which fills esc as a whole. The settings options are still checked
    // with --erased, though the section made from them is dropped.
    if (parser.isSet(erased))
        esc.SetupSection.clear();

    std::unique_ptr<TSimFrontEnd> fe = CreateSimFrontEnd(parser.value(frontEnd));
    if (!fe)
        return Fail(QStringLiteral("unknown front end \"%1\"").arg(parser.value(frontEnd)));

    // The rig's thread must not take the stop signals; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // A new thread inherits the mask of the thread that creates it, so this has to run before the
    // rig and the watcher exist. A thread with the signals unblocked could receive one, and its
    // default action would end the process without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The rig takes over the front end; fe is empty from here on.
    TSimRig rig(std::move(fe),
                TSimRigOptions().WithEscs(count).WithEsc(esc).WithEcho(parser.isSet(echo)).WithAnswerDelay(delayMs));
    QString error;
    const QString flashPath = parser.value(flashFile);
    // Written once before the start, so that the file exists even if nothing is ever erased or
    // written, and a bad path is reported before any link is made.
    if (!flashPath.isEmpty() && !SaveFlash(rig, flashPath, &error))
        return Fail(error);
    if (!rig.Start(&error))
        return Fail(error);
    // Atomic because the main thread sets it while the watcher reads it.
    std::atomic<bool> stopWatch{false};
    std::thread watcher;
    // Without --ops and --flash-file nobody needs the journal, so no thread is started and
    // joinable() is false at the end.
    if (parser.isSet(ops) || !flashPath.isEmpty())
        watcher = std::thread([&] { FollowFlashOps(rig, parser.isSet(ops), flashPath, stopWatch); });
    if (!rig.LinkAt(args.first(), &error))
        return Fail(error);
    // Printed only once the link is in place and flushed at once, so a script can wait for this
    // line and then open LINK.
    std::printf("%s -> %s\n", qPrintable(args.first()), qPrintable(rig.PortPath()));
    std::fflush(stdout);

    int sig = 0;
    // A blocked signal stays pending, so a Ctrl+C pressed during the start-up is not lost: it ends
    // this wait immediately.
    sigwait(&stopSignals, &sig);
    rig.Stop();
    stopWatch = true;
    // The watcher works on rig, flashPath and stopWatch by reference, all locals of main, so it
    // must have ended before they are destroyed.
    if (watcher.joinable())
        watcher.join();
    return 0;
}
