/*
 * Builds what a flash test runs on: ESC settings, firmware images, a hex library on disk and a
 * manager connected to a simulated rig. Block parameters become an ESC config, from which
 * FirmwareImage makes an image that WriteHexLibrary can store. The fixture keeps one HTTPS server
 * for the whole suite, and before each test it points the main ini at that server. The Manager
 * overloads load the catalogue as they build a manager, so a test that needs a library has to
 * write it first.
 */
#include "FlashTestSupport.h"
#include "HexLibraryFixture.h"

#include "HexRes.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "TorvanSConst.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

// Shared by the tests of a suite: set in SetUpTestSuite, deleted and nulled in TearDownTestSuite.
THttpsTestServer* FlashTestBase::Server = nullptr;

QByteArray FirmwareImage(const TSimEscConfig& config, uint8_t seed, int appBytes)
{
    // The application must fit: 0x2000 + appBytes may not exceed FlashSize. The default 6000 bytes
    // fill offsets 8192 to 14191.
    QByteArray image(config.FlashSize, char(0xFF));
    uint32_t x = 0x9E3779B9u ^ seed;
    for (int i = 0; i < appBytes; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        image[0x2000 + i] = char(x >> 24);
    }
    const int start = SetupSectionStart(config.FlashSize == 65536);
    // Written last, so the settings win wherever a long application would reach into their
    // section.
    image.replace(start, config.SetupSection.size(), config.SetupSection);
    return image;
}

TSimEscConfig EscFor(const SettingsFixtures::TBlockParams& params, bool encipher)
{
    return SimEscConfig(params, encipher);
}

SettingsFixtures::TBlockParams F051()
{
    SettingsFixtures::TBlockParams p;
    p.Name = "ESC 1";
    return p;
}

SettingsFixtures::TBlockParams F051PrototypeSample()
{
    SettingsFixtures::TBlockParams p = F051();
    p.Main = 31;
    return p;
}

SettingsFixtures::TBlockParams F051TooNew()
{
    SettingsFixtures::TBlockParams p = F051();
    p.Sub = 90;
    return p;
}

SettingsFixtures::TBlockParams F051FailedFlash()
{
    SettingsFixtures::TBlockParams p = F051();
    p.Name = FlashFailedName.toLatin1();
    return p;
}

static SettingsFixtures::TBlockParams Fixture46(const QString& name)
{
    // Starts from the named fixture and overrides only these three values; the main revision,
    // layout and the rest stay the fixture's.
    SettingsFixtures::TBlockParams p = SettingsFixtures::FixtureParams(name);
    p.Sub = 80;
    p.LayoutRev = 46;
    p.Name = "ESC 1";
    return p;
}

SettingsFixtures::TBlockParams G071() { return Fixture46(QStringLiteral("g071")); }
SettingsFixtures::TBlockParams MM32() { return Fixture46(QStringLiteral("mm32")); }

void WriteHexLibrary(const QList<TLibraryImage>& images)
{
    QList<THexLibraryEntry> entries;
    // Keeps the caller's order and any duplicates, so a test can write an unsorted library.
    for (const TLibraryImage& e : images)
        entries.append({e.Mode, e.Rev, e.Layout, HexTextOf(e.Image)});
    WriteHexLibraryFile(HexLibraryBytes(entries));
}

QStringList FlashChanges(TSimRig& rig, int esc)
{
    QStringList r;
    // Keeps the journal's order and leaves out other operations, so an empty result means no erase
    // or write was recorded for this ESC.
    for (const QString& op : rig.Journal().DeviceOps(esc))
        if (op.startsWith(QLatin1String("erase")) || op.startsWith(QLatin1String("write")))
            r << op;
    return r;
}

void PullWhileABoxIsUp(TSimRig& rig)
{
    rig.CloseLine();
    // Waits with the event loop running, so the program can notice the closed line. After 5
    // seconds without the notice the test fails but goes on.
    EXPECT_TRUE(QTest::qWaitFor([] { return DeferredErrorActive(); }, 5000));
}

bool LogHasRun(const QString& text, TAlphaColor color)
{
    // Text and colour must match in the same run, and a longer run that merely contains the text
    // does not count.
    return LogHasRunWhere([&](const TColStrRec& run) { return run.Str == text && run.Col == color; });
}

void FlashTestBase::SetUpTestSuite()
{
    Server = new THttpsTestServer();
    // The key is the SHA-256 of the program's default pass phrase, as hex, so both ends work with
    // the same key.
    Server->SetKeyHex(QCryptographicHash::hash(DefaultWebPassPhrase().toUtf8(), QCryptographicHash::Sha256).toHex());
    if (!Server->Start())
        ADD_FAILURE() << Server->ErrorText().toStdString();
}

void FlashTestBase::TearDownTestSuite()
{
    delete Server;
    Server = nullptr;
}

void FlashTestBase::SetUp()
{
    LogClear();
    EnableLog();
    OpenMainIni();
    // The server outlives each test, so its status and journal are reset to keep one test's
    // changes out of the next.
    Server->SetStatus(QStringLiteral("OK>"));
    Server->ClearJournal();
    // MainIni can be written only after OpenMainIni. Both service addresses lead to the loopback
    // server, and the CA file is the one made for its certificates.
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::StatusServerBase, Server->BaseUrl() + QStringLiteral("status"));
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::HexServerBase, Server->BaseUrl() + QStringLiteral("fw/"));
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::CACertificates, HttpsTestCerts().CaFile);
}

void FlashTestBase::TearDown()
{
    CloseMainIni();
    DisableLog();
}

TOneEsc FlashTestBase::OneEsc(TOneEsc::TLink link, const TSimEscConfig& esc)
{
    TOneEsc r;
    // Only one of Boot and Adapter is set, which is what Sim() relies on. M is the last member of
    // TOneEsc, so the manager is destroyed before the rig it talks to.
    if (link == TOneEsc::Bootloader) {
        r.Boot = std::make_unique<TManagerBootRig>(esc);
        r.M = Manager(*r.Boot);
    } else {
        r.Adapter = std::make_unique<TManagerRig>(link == TOneEsc::FourWay ? TManagerRig::FourWay : TManagerRig::FlightCtrl,
                                                  1, QSet<int>{}, TFlightCtrlConfig{}, TFourWayAdapterConfig{},
                                                  std::map<int, TSimEscConfig>{{0, esc}});
        r.M = Manager(*r.Adapter);
    }
    return r;
}

void FlashTestBase::UsePort(TTorvanInterfaceManager& m, TManagerRig& rig)
{
    // The variable has to name the rig's port before EnumComPorts looks for ports, and SetPort
    // comes after that.
    qputenv(ExtraPortsEnvVar, rig.Rig->PortPath().toLocal8Bit());
    m.EnumComPorts(false, false);
    m.SetPort(rig.Rig->PortPath());
    // The manager reports the port without its first five characters, the length of "/dev/":
    // /dev/pts/3 becomes pts/3.
    EXPECT_EQ(m.Port(), rig.Rig->PortPath().mid(5));
}

void FlashTestBase::UsePortNamed(TTorvanInterfaceManager& m, TManagerRig& rig, const QString& link)
{
    QString error;
    ASSERT_TRUE(rig.Rig->LinkAt(link, &error)) << error.toStdString();
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    m.EnumComPorts(false, false);
    m.SetPort(link);
    // Unlike a plain port path, the link is reported back in full.
    ASSERT_EQ(m.Port(), link);
}

void FlashTestBase::PlugInAgain(TManagerRig& rig, const QString& link)
{
    // The restarted rig may get another port path. Linking it under the old name lets the manager
    // keep its port, so no new enumeration or SetPort is done here.
    rig.Rig->Stop();
    ASSERT_TRUE(rig.Rig->Start());
    ASSERT_TRUE(rig.Rig->LinkAt(link));
}

void FlashTestBase::UsePort(TTorvanInterfaceManager& m, TManagerBootRig& rig)
{
    qputenv(ExtraPortsEnvVar, rig.Rig->PortPath().toLocal8Bit());
    m.EnumComPorts(false, false);
    m.SetPort(rig.Rig->PortPath());
    EXPECT_EQ(m.Port(), rig.Rig->PortPath().mid(5));
}

std::unique_ptr<TTorvanInterfaceManager> FlashTestBase::Manager(TManagerBootRig& rig)
{
    auto m = ManagerOn(rig);
    m->SetShowSuccessMsg(false);
    m->InitFirmware();
    return m;
}

std::unique_ptr<TTorvanInterfaceManager> FlashTestBase::Manager(TManagerRig& rig)
{
    auto m = std::make_unique<TTorvanInterfaceManager>();
    // With the scan off, the manager stays on the port that UsePort gives it.
    m->SetAutoPortScan(false);
    m->SetShowSuccessMsg(false);
    // The interface type follows the rig's kind and is set before the port is chosen.
    EXPECT_TRUE(m->SetESCInterfacetype(rig.Kind == TManagerRig::FlightCtrl ? _M_Torvan32_TVB_CF_Intf
                                                                             : _K_Torvan32_TVB_4wif_Intf));
    UsePort(*m, rig);
    m->SetExtendedWaitTimeOnFCconnect(50);
    // The catalogue, when the test wrote a library.
    m->InitFirmware();
    return m;
}
