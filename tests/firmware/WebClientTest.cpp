// The web client against the loopback HTTPS server: the update check in every
// mode, the transfers and what must fail.

#include "IniFile.h"
#include "LogText.h"
#include "MainIniStorage.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "UrlHelper.h"
#include "WebTestEnv.h"
#include "web_intf.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString sNewVersion = QStringLiteral("A new version  1.0.4.0 of TorvanSuite32xm is available!");
const QString sDownloadQuestion = QStringLiteral("Do you want to go to the webpage and download it?");
// Uses https because the client offers no other scheme for opening. The .invalid domain is
// reserved and resolves to no host.
const QString sDownloadUrl = QStringLiteral("https://downloads.example.invalid/suite");

// Records the addresses the desktop was asked to open instead of opening them.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt keeps one handler per scheme for the whole process and calls it by slot name, so Open has
    // to stay a slot of a Q_OBJECT class under exactly that name. The file scheme is caught too,
    // since OpenURL turns local paths into file addresses.
    TUrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open");
    }
    // The registrations outlive the object unless they are taken back, and later tests would then
    // not get the desktop's own handling. Each scheme set in the constructor needs its counterpart
    // here.
    ~TUrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    // Addresses in the order they were opened; tests compare both the number and the position.
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

// One server for the suite; each test sets the answers it needs.
class WebClientTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The outcome of Start is only stored here, and
    // SetUp turns a failed start into a failure of each test, with the server's error text.
    static void SetUpTestSuite()
    {
        gServer = new THttpsTestServer();
        gServer->SetKeyHex(TWebTestEnv::DefaultKeyHex());
        gStarted = gServer->Start();
    }
    static void TearDownTestSuite()
    {
        delete gServer;
        gServer = nullptr;
    }
    // The server is shared, so what one test sets would leak into the next. Any new server setting
    // that a test changes has to be put back here as well.
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(gStarted) << gServer->ErrorText().toStdString();
        gServer->SetStatus(QStringLiteral("OK>"));
        // FFiles is a member and therefore a new directory for each test. The server has to be
        // pointed at it again, because the previous one is deleted together with its test.
        gServer->SetFilesDir(FFiles.path());
        gServer->SetDelayMs(0);
        gServer->SetChunks(16384, 0);
        gServer->SetRedirectTo(QString());
        gServer->ResetFileAnswers();
        gServer->SetKeyHex(TWebTestEnv::DefaultKeyHex());
        gServer->ClearJournal();
        FEnv.UseServer(*gServer);
        // Both are globals of the client that survive from test to test. Zero is the state the
        // tests read as "no check has counted" and "no version recorded".
        LastTimeCheckedUpdate = 0.0;
        LastVersionChecked = 0;
    }
    // A file below the firmware address.
    void AddServerFile(const QString& name, const QByteArray& content)
    {
        // The folder fw matches the path of the firmware requests, such as GET
        // /fw/AB_Multi_32_7.Hex. mkpath also succeeds when the folder is already there, so several
        // files can be added in a test.
        QDir().mkpath(FFiles.filePath(QStringLiteral("fw")));
        QFile f(FFiles.filePath(QStringLiteral("fw/") + name));
        // An ASSERT in a helper leaves only the helper; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content reaches the disk when f is destroyed at the end of this method, so the file
        // is complete before the test sends its request.
        f.write(content);
    }

    static THttpsTestServer* gServer;
    static bool gStarted;
    TWebTestEnv FEnv;
    QTemporaryDir FFiles;
};

THttpsTestServer* WebClientTest::gServer = nullptr;
bool WebClientTest::gStarted = false;

TEST(WebParseTest, AvailableVersionIsTheWordBeforeAvailable)
{
    // Zero stands for "no version found". In "1 available" the word starts at index 2 and gives 0,
    // while in "1040 available" it starts at index 5 and gives 1040. The first "available"
    // decides, so 1050 in the longer text is ignored, and "10x40" gives 0 rather than the digits
    // before the x.
    const struct {
        const char* text;
        int version;
    } cases[] = {
        {"1 available", 0},                        // "available" starts too early
        {"available 1040", 0},
        {"Version 1040 available", 1040},
        {"1040 available", 1040},
        {"  Version 1040   available now, 1050 available", 1040},
        {"Version beta available", 0},
        {"Version 10x40 available", 0},
        {"nothing to see", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAvailableVersion(QString::fromLatin1(c.text)), c.version) << c.text;
}

TEST(WebParseTest, DefaultPassPhraseIsTheCatalogueNamesInIdOrder)
{
    const QString phrase = DefaultWebPassPhrase();
    // The names are joined without a separator, so each check also pins which names are
    // neighbours. Start, middle and end together notice a name that was added, dropped or moved at
    // those places.
    EXPECT_TRUE(phrase.startsWith(QStringLiteral("Eep_InvalidEep_FW_Main_RevisionEep_FW_Sub_Revision")));
    EXPECT_TRUE(phrase.contains(QStringLiteral("Eep_Pgm_Pwm_FreqEep_Pgm_Comm_Timing")));
    EXPECT_TRUE(phrase.endsWith(QStringLiteral("Eep_ESC_MCUEep_NameEep_Note_Array")));
}

// Every reply token in every mode: the result, the one dialog (or none) and
// whether the check counts as answered.
TEST_F(WebClientTest, EachTokenInEachModeGivesItsResultAndDialog)
{
    // Question and WarnQuestion have the same buttons and wording and differ only in the dialog
    // type: confirmation for an optional update, warning for a required one.
    enum TBox { None, Info, Question, WarnQuestion, Error };
    // The result and the stamp are independent. UPDATE> returns false in each mode and still
    // counts as answered, while ERR> and the unknown MAINTENANCE> return false and leave the time
    // of the last check alone. MAY_UPDATE> asks only in the automatic and manual modes and stays
    // silent before a flash or a parameter write.
    const struct {
        const char* token;
        TCheckSeverAndUpdateMode mode;
        bool result;
        TBox box;
        bool stamped;
    } cases[] = {
        {"OK>", _AUTO_CHECK, true, None, true},
        {"OK>", _MANUAL_CHECK, true, Info, true},
        {"OK>", _FLASH_CHECK, true, None, true},
        {"OK>", _PARA_SET_CHECK, true, None, true},
        {"MAY_UPDATE>", _AUTO_CHECK, true, Question, true},
        {"MAY_UPDATE>", _MANUAL_CHECK, true, Question, true},
        {"MAY_UPDATE>", _FLASH_CHECK, true, None, true},
        {"MAY_UPDATE>", _PARA_SET_CHECK, true, None, true},
        {"UPDATE>", _AUTO_CHECK, false, WarnQuestion, true},
        {"UPDATE>", _MANUAL_CHECK, false, WarnQuestion, true},
        {"UPDATE>", _FLASH_CHECK, false, WarnQuestion, true},
        {"UPDATE>", _PARA_SET_CHECK, false, WarnQuestion, true},
        {"ERR>", _AUTO_CHECK, false, None, false},
        {"ERR>", _MANUAL_CHECK, false, Error, false},
        {"ERR>", _FLASH_CHECK, false, Error, false},
        {"ERR>", _PARA_SET_CHECK, false, Error, false},
        {"MAINTENANCE>", _MANUAL_CHECK, false, Error, false},
    };
    TUrlCatcher urls;
    for (const auto& c : cases) {
        const QString where = QStringLiteral("%1 in mode %2").arg(QLatin1String(c.token)).arg(int(c.mode));
        SCOPED_TRACE(where.toStdString());
        // Calls pile up in the scripted UI, and a stamp from the row before would hide a missing
        // one, so both start fresh for each row.
        TestUi().Clear();
        LastTimeCheckedUpdate = 0.0;
        // Text and address are the same for each token, so the OK> rows also show that an
        // announced version is ignored when the token does not ask for an update.
        gServer->SetStatus(QLatin1String(c.token), QStringLiteral("Version 1040 available"), sDownloadUrl);
        // Starts at -1, so that the check for 0 or more proves the call has written the elapsed
        // time, on failures too.
        qint64 serverTime = -1;
        EXPECT_EQ(CheckSeverAndUpdate(c.mode, serverTime, 0), c.result);
        EXPECT_GE(serverTime, 0);
        EXPECT_EQ(LastTimeCheckedUpdate != 0.0, c.stamped);

        const auto& calls = TestUi().Calls();
        if (c.box == None) {
            // value(0) gives a default-constructed call for an empty list, where first() would not
            // be allowed.
            EXPECT_TRUE(calls.isEmpty()) << calls.value(0).Text.toStdString();
            continue;
        }
        // Has to be fatal, because first() on an empty list is undefined. It also rejects a second
        // dialog following the first.
        ASSERT_EQ(calls.size(), 1);
        const TUiCall& call = calls.first();
        switch (c.box) {
        case Info:
            EXPECT_EQ(call.Type, mtInformation);
            EXPECT_EQ(call.Text, QStringLiteral("You are using the latest available version 1.0.3.2 of TorvanSuite32xm"));
            break;
        case Question:
        case WarnQuestion:
            EXPECT_EQ(call.Type, c.box == Question ? mtConfirmation : mtWarning);
            EXPECT_EQ(call.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
            EXPECT_EQ(call.DefaultButton, mbYes);
            // A required update stops a flash, and its warning says so.
            EXPECT_EQ(call.Text, sNewVersion
                                     + (c.mode == _FLASH_CHECK ? QStringLiteral("\n\n") + rsFlashStoppedByUpdateCheck
                                                               : QString())
                                     + QLatin1Char('\n') + sDownloadQuestion);
            break;
        case Error:
            EXPECT_EQ(call.Type, mtError);
            // The elapsed milliseconds differ from run to run, so only the parts before and after
            // the number are compared.
            EXPECT_TRUE(call.Text.startsWith(QStringLiteral("Following Message received:\nVersion 1040 available\n\n(Time elapsed [ms]: ")))
                << call.Text.toStdString();
            // Before a flash the box also says that nothing was flashed.
            EXPECT_TRUE(call.Text.endsWith(
                (c.mode == _FLASH_CHECK ? QStringLiteral(")\n\nNot flashed: the update check before flashing did not pass.")
                                        : QStringLiteral(")"))
                + QStringLiteral("\n\nCheck the addresses in the section [WebService] of %1.").arg(MainIni->FileName())))
                << call.Text.toStdString();
            break;
        case None:
            break;
        }
    }
    // Every question was answered No.
    EXPECT_TRUE(urls.Opened.isEmpty());
    // The journal is not cleared between the rows, so 17 rows must leave 17 requests. A check that
    // skipped the server or asked it twice would change the sum.
    EXPECT_EQ(gServer->Journal().size(), int(std::size(cases)));
}

TEST_F(WebClientTest, StatusRequestNamesTheProductAndVersionWithTheClientsUserAgentOverTls12)
{
    QString token, text, url;
    TWebHandler web;
    // The last argument sets the length of the test field: 3 arrives at the server as "aaa".
    EXPECT_TRUE(web.CheckStatus(token, text, url, 3));
    const QStringList details = gServer->JournalDetails();
    ASSERT_EQ(details.size(), 1);
    // A journal detail holds the request, the user agent and the TLS version, separated by tabs.
    // v=1032 is the same version that the dialogs show as 1.0.3.2.
    EXPECT_EQ(details.first(),
              QStringLiteral("GET /status.php?p=TorvanSuite32xm&v=1032&test=aaa\tTorvanSuite32 URI Client/1.0\tTLSv1.2"));
}

TEST_F(WebClientTest, YesOnTheNewVersionQuestionOpensTheDownloadPage)
{
    TUrlCatcher urls;
    gServer->SetStatus(QStringLiteral("MAY_UPDATE>"), QStringLiteral("Version 1040 available"), sDownloadUrl);
    // The answer has to be queued before the check, since the dialog takes it while
    // CheckSeverAndUpdate is still running.
    TestUi().QueueAnswer(mrYes);
    qint64 ms = 0;
    // Yes opens the page but does not change the result: an optional update leaves the check
    // passed.
    EXPECT_TRUE(CheckSeverAndUpdate(_MANUAL_CHECK, ms, 0));
    ASSERT_EQ(urls.Opened.size(), 1);
    EXPECT_EQ(urls.Opened.first(), QUrl(sDownloadUrl));
    // The manual check leaves the announced version alone; the automatic one records it.
    EXPECT_EQ(LastVersionChecked, 0);
    TestUi().QueueAnswer(mrNo);
    EXPECT_TRUE(CheckSeverAndUpdate(_AUTO_CHECK, ms, 0));
    // 1040 is the number read from the announced text "Version 1040 available".
    EXPECT_EQ(LastVersionChecked, 1040);
}

TEST_F(WebClientTest, ServerTextAndNonHttpsAddressesAreShownButNeverOpened)
{
    TUrlCatcher urls;
    // A text without a version stays as the server sent it; an address that
    // is not https is not offered.
    gServer->SetStatus(QStringLiteral("UPDATE>"), QStringLiteral("Please update now"),
                       QStringLiteral("http://downloads.example.invalid/"));
    qint64 ms = 0;
    // With no version to show, the server's own words replace the usual sentence. The flash mode
    // still adds its note after a blank line, and the result stays false because the token
    // requires the update.
    EXPECT_FALSE(CheckSeverAndUpdate(_FLASH_CHECK, ms, 0));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls().first().Type, mtWarning);
    // Only OK is left, since without an address that may be opened there is nothing to ask.
    EXPECT_EQ(TestUi().Calls().first().Buttons, (TMsgDlgButtons{mbOK}));
    EXPECT_EQ(TestUi().Calls().first().Text, QStringLiteral("Please update now\n\n") + rsFlashStoppedByUpdateCheck);

    TestUi().Clear();
    gServer->SetStatus(QStringLiteral("MAY_UPDATE>"), QString(), QStringLiteral("file:///etc/passwd"));
    // With an empty text the usual sentence is used and its version stays empty, which leaves two
    // blanks before "of". The refused address turns the confirmation into plain information, yet
    // the optional update still returns true.
    EXPECT_TRUE(CheckSeverAndUpdate(_MANUAL_CHECK, ms, 0));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls().first().Type, mtInformation);
    EXPECT_EQ(TestUi().Calls().first().Text, QStringLiteral("A new version  of TorvanSuite32xm is available!"));
    EXPECT_TRUE(urls.Opened.isEmpty());
}

TEST_F(WebClientTest, RepliesThatDoNotDecipherIntoATokenFail)
{
    // A text can be reported even though the check fails, as the first row shows. In the last row
    // "OK" is followed by a semicolon instead of ">", so it is no token and the text= behind it is
    // not taken over.
    const struct {
        const char* what;
        const char* plain;      // deciphered text the server sends
        bool otherKey;
        const char* text;       // text the check reports
    } cases[] = {
        {"no token", "text=Version 1040 available;", false, "Version 1040 available"},
        {"wrong key", "OK>", true, ""},
        {"field out of order", "OK;text=late;", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gServer->SetStatusPlain(QLatin1String(c.plain));
        // 64 hex digits make a key of 32 bytes, so the wrong key has the right length and fails at
        // deciphering, not as a malformed setting.
        gServer->SetKeyHex(c.otherKey ? QByteArray(64, 'a') : TWebTestEnv::DefaultKeyHex());
        QString token, text, url;
        TWebHandler web;
        EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
        // The token is compared only against OK>, because a wrong key leaves no predictable token.
        EXPECT_NE(token, QStringLiteral("OK>"));
        EXPECT_EQ(text, QLatin1String(c.text));
    }
    TestUi().Clear();
    qint64 ms = 0;
    // The server still sends the last row's reply, whose text comes out empty. The box then has
    // three line breaks in a row: one after the heading and two after the empty text.
    EXPECT_FALSE(CheckSeverAndUpdate(_MANUAL_CHECK, ms, 0));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Following Message received:\n\n\n(Time elapsed")));
}

TEST_F(WebClientTest, TextAndUrlFieldsAreTakenInTheirOrder)
{
    // SetStatusPlain sends this string as the whole deciphered reply. Each field runs up to its
    // semicolon, which is not part of the value.
    gServer->SetStatusPlain(QStringLiteral("MAY_UPDATE>text=Version 1041 available;url=https://x.example.invalid/a;"));
    QString token, text, url;
    TWebHandler web;
    EXPECT_TRUE(web.CheckStatus(token, text, url, 0));
    EXPECT_EQ(token, QStringLiteral("MAY_UPDATE>"));
    EXPECT_EQ(text, QStringLiteral("Version 1041 available"));
    EXPECT_EQ(url, QStringLiteral("https://x.example.invalid/a"));
}

// Without a status server there is nothing to check against: a flash goes
// on and the log says why nothing was asked, the manual check says so in its
// box, the automatic check stays silent. None of them counts as a check.
TEST_F(WebClientTest, WithoutAStatusServerTheCheckIsSkippedAndSaysWhere)
{
    const QString skippedLog = QStringLiteral("Update check skipped: no update server is configured.");
    const QString skippedBox = QStringLiteral("The update check was skipped because no update server is configured.\n\n"
                                              "Set the address StatusServerBase in the section [WebService] of %1.")
                                   .arg(MainIni->FileName());
    // Flash and parameter modes return true so that the work goes on, and leave a log line instead
    // of a dialog. The manual and automatic checks return false, and only the manual one says
    // anything.
    const struct {
        TCheckSeverAndUpdateMode mode;
        bool result;
        bool box;
        bool logged;
    } cases[] = {
        {_AUTO_CHECK, false, false, false},
        {_MANUAL_CHECK, false, true, false},
        {_FLASH_CHECK, true, false, true},
        {_PARA_SET_CHECK, true, false, true},
    };
    // Blanks only count as empty.
    for (const QString& empty : {QString(), QStringLiteral("  ")}) {
        // Overrides the address that SetUp entered through UseServer; the server itself keeps
        // running, so a request sent by mistake would show in its journal.
        FEnv.SetSetting(WebSettingKeys::StatusServerBase, empty);
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.mode));
            TestUi().Clear();
            EnableLog();
            // Lines left from the row before would satisfy the search for the skip message, so the
            // log is emptied before each check and read before logging is switched off.
            LogClear();
            qint64 ms = -1;
            EXPECT_EQ(CheckSeverAndUpdate(c.mode, ms, 0), c.result);
            // Starts at -1 and must become 0: the elapsed time is set even when nothing was asked.
            EXPECT_EQ(ms, 0);
            const QString log = LogText();
            DisableLog();
            if (c.box) {
                ASSERT_EQ(TestUi().Calls().size(), 1);
                EXPECT_EQ(TestUi().Calls().first().Type, mtInformation);
                EXPECT_EQ(TestUi().Calls().first().Text, skippedBox);
            } else {
                EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
            }
            EXPECT_EQ(log.contains(skippedLog), c.logged) << log.toStdString();
            EXPECT_EQ(LastTimeCheckedUpdate, 0.0);
        }
    }
    // Covers all eight runs, four modes for each of the two empty settings.
    EXPECT_TRUE(gServer->Journal().isEmpty());
}

// A configured server that cannot be reached stops a flash, and the error
// names where the addresses are set; before a flash it also says that the
// ESC was not flashed (the manual check flashes nothing).
TEST_F(WebClientTest, AnUnreachableServerFailsTheCheckAndNamesTheSettingsSection)
{
    QTcpServer probe;
    // Without a port number the system picks a free one. Once the probe is closed nobody listens
    // there, so the connection attempt is turned down at once instead of running into a timeout.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    FEnv.SetSetting(WebSettingKeys::StatusServerBase, QStringLiteral("https://127.0.0.1:%1/status").arg(port));
    const QString settings = QStringLiteral("Check the addresses in the section [WebService] of %1.").arg(MainIni->FileName());
    const QString notFlashed = QStringLiteral("Not flashed: the update check before flashing did not pass.");
    // The flash note stands between the elapsed time and the settings hint, each set off by a
    // blank line.
    const struct {
        TCheckSeverAndUpdateMode mode;
        QString ending;
    } cases[] = {
        {_FLASH_CHECK, QStringLiteral(")\n\n") + notFlashed + QStringLiteral("\n\n") + settings},
        {_MANUAL_CHECK, QStringLiteral(")\n\n") + settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TestUi().Clear();
        qint64 ms = 0;
        EXPECT_FALSE(CheckSeverAndUpdate(c.mode, ms, 0));
        ASSERT_EQ(TestUi().Calls().size(), 1);
        const TUiCall& box = TestUi().Calls().first();
        EXPECT_EQ(box.Type, mtError);
        EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Following Message received:\nUnable to establish server connection!")))
            << box.Text.toStdString();
        EXPECT_TRUE(box.Text.endsWith(c.ending)) << box.Text.toStdString();
        // Counting also catches the note appearing twice, which the comparison of the ending alone
        // would let through.
        EXPECT_EQ(box.Text.count(notFlashed), c.mode == _FLASH_CHECK ? 1 : 0) << box.Text.toStdString();
    }
    TestUi().Clear();
    qint64 ms = 0;
    // In the automatic mode the same failure shows no dialog and leaves the time of the last check
    // at zero, so it does not count as done.
    EXPECT_FALSE(CheckSeverAndUpdate(_AUTO_CHECK, ms, 0));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    EXPECT_EQ(LastTimeCheckedUpdate, 0.0);
}

TEST_F(WebClientTest, AMalformedKeySettingStopsEveryRequestBeforeItIsSent)
{
    FEnv.SetSetting(WebSettingKeys::Key, QStringLiteral("not a key"));
    QString token, text, url;
    TWebHandler web;
    EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
    EXPECT_EQ(token, QStringLiteral("ERR>"));
    // The user must get a reason, but the message must not repeat the setting, as a mistyped key
    // may hold most of the real one.
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QStringLiteral("not a key")));
    QString reply;
    int status = 0;
    // File transfers check the key as well, so a malformed one stops more than the status request.
    EXPECT_FALSE(web.LoadServerFile(gServer->BaseUrl(), QStringLiteral("x.hex"), reply, status));
    EXPECT_TRUE(gServer->Journal().isEmpty());
}

TEST_F(WebClientTest, AKeySettingReplacesTheDerivedKey)
{
    // 32 hex digits taken twice give the 64 that a key of 32 bytes needs.
    const QByteArray key = QByteArray("00112233445566778899aabbccddeeff").repeated(2);
    FEnv.SetSetting(WebSettingKeys::Key, QString::fromLatin1(key));
    gServer->SetKeyHex(key);
    gServer->SetStatus(QStringLiteral("OK>"));
    QString token, text, url;
    TWebHandler web;
    // Passes only if both sides use the new key: with the derived one the reply would not decipher
    // into a token, as the "wrong key" case above shows.
    EXPECT_TRUE(web.CheckStatus(token, text, url, 0));
}

TEST_F(WebClientTest, FilesAreFetchedAndLookedUpByHead)
{
    AddServerFile(QStringLiteral("AB_Multi_32_7.Hex"), QByteArray(":00000001FF\n"));
    QString reply;
    qint64 ms = 0;
    int status = 0;
    // LoadHexServerFile gets just the name and takes the firmware address from the settings,
    // whereas the TWebHandler calls below are given the address including fw/.
    EXPECT_TRUE(LoadHexServerFile(QStringLiteral("AB_Multi_32_7.Hex"), reply, ms, status));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, QStringLiteral(":00000001FF\n"));

    TWebHandler web;
    EXPECT_TRUE(web.ExistsServerFile(gServer->BaseUrl() + QStringLiteral("fw/"), QStringLiteral("AB_Multi_32_7.Hex"), reply, status));
    // reply still holds the hex line of the download above, so this shows that the HEAD request
    // empties it instead of leaving the old content.
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_FALSE(web.ExistsServerFile(gServer->BaseUrl() + QStringLiteral("fw/"), QStringLiteral("AB_Multi_32_8.Hex"), reply, status));
    EXPECT_EQ(status, 404);

    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("AB_Multi_32_8.Hex"), reply, ms, status));
    EXPECT_EQ(status, 404);
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Unable to establish server connection! \n("))) << reply.toStdString();
    // The message names the failure without the address of the server.
    EXPECT_FALSE(reply.contains(QStringLiteral("127.0.0.1"))) << reply.toStdString();

    // The order shows one request per call: a download sends its GET directly, without asking by
    // HEAD first.
    EXPECT_EQ(gServer->Journal(), (QStringList{QStringLiteral("GET /fw/AB_Multi_32_7.Hex"),
                                               QStringLiteral("HEAD /fw/AB_Multi_32_7.Hex"),
                                               QStringLiteral("HEAD /fw/AB_Multi_32_8.Hex"),
                                               QStringLiteral("GET /fw/AB_Multi_32_8.Hex")}));
}

TEST_F(WebClientTest, ServerFileNamesAreLookedUpPerSubRevisionAndPercentEncoded)
{
    // "#" and "?" end the path of a URL, so without encoding the server would be asked for a file
    // named "A". On disk the name keeps its plain characters.
    AddServerFile(QStringLiteral("A#B?_Multi_32_8.Hex"), QByteArray(":00000001FF\n"));
    QByteArray found;
    QStringList names;
    qint64 ms = -1;
    int status = 0;
    // Each byte stands for one sub revision and is looked up by its tens: 0x46 is 70 and asks for
    // _32_7, 0x50 is 80 and asks for _32_8. Only the second file exists, so found keeps the byte
    // 0x50.
    EXPECT_TRUE(GetServerHexFileNamesOnce(QStringLiteral("A#B?"), _MULTI, 32, QByteArray("\x46\x50", 2), found, names,
                                          ms, status));
    EXPECT_EQ(found, QByteArray("\x50", 1));
    // The names are returned unencoded, ready to be passed to LoadHexServerFile, which does its
    // own encoding.
    EXPECT_EQ(names, QStringList{QStringLiteral("A#B?_Multi_32_8.Hex")});
    EXPECT_GE(ms, 0);
    EXPECT_EQ(gServer->Journal(), (QStringList{QStringLiteral("HEAD /fw/A%23B%3F_Multi_32_7.Hex"),
                                               QStringLiteral("HEAD /fw/A%23B%3F_Multi_32_8.Hex")}));
}

// A blank in a server file name is refused as it stands; percent-encoding
// must not turn it into an address that passes.
TEST_F(WebClientTest, AServerFileNameWithABlankIsRefusedBeforeAnyConnection)
{
    const QString refused = QStringLiteral("Unable to establish server connection!\n"
                                           "Internal Error, wrong character in server connection string!");
    // The file does exist, so the failure can only come from the refusal and not from a missing
    // file.
    AddServerFile(QStringLiteral("A B_Multi_32_8.Hex"), QByteArray(":00000001FF\n"));
    QString reply;
    qint64 ms = 0;
    int status = -1;
    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("A B_Multi_32_8.Hex"), reply, ms, status));
    // Status 0 means that no HTTP answer was received. It starts at -1 to show that the refusal
    // sets it.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, refused);

    QByteArray found;
    QStringList names;
    // The lookup builds its file names from the blank-containing layout name, so it meets the same
    // refusal and reports no names.
    EXPECT_FALSE(GetServerHexFileNamesOnce(QStringLiteral("A B"), _MULTI, 32, QByteArray("\x46\x50", 2), found, names,
                                           ms, status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(gServer->Journal().isEmpty());
}

TEST_F(WebClientTest, LargeDownloadsShowProgressAndSmallOnesDoNot)
{
    QByteArray big(300000, 'x');
    // A line break every 1000 bytes makes 300 of them, so a change to line ends during the
    // transfer would show in the comparison.
    for (int i = 0; i < big.size(); i += 1000)
        big[i] = '\n';
    AddServerFile(QStringLiteral("big.Hex"), big);
    // 102400 bytes, 100 KiB, is the largest size that opens no panel. It is loaded first because
    // the count of opened panels only grows.
    AddServerFile(QStringLiteral("limit.Hex"), QByteArray(102400, 'y'));
    QString reply;
    qint64 ms = 0;
    int status = 0;
    EXPECT_TRUE(LoadHexServerFile(QStringLiteral("limit.Hex"), reply, ms, status));
    EXPECT_EQ(reply.size(), 102400);
    EXPECT_EQ(TestUi().InfoOpenCount(), 0);

    EXPECT_TRUE(LoadHexServerFile(QStringLiteral("big.Hex"), reply, ms, status));
    EXPECT_EQ(reply.toLatin1(), big);
    ASSERT_EQ(TestUi().InfoOpenCount(), 1);
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    // The panel must open with the full size as its maximum and have reached that size when it
    // closes.
    for (const TUiCall& c : TestUi().Calls()) {
        if (c.kind == TUiCall::InfoOpen) {
            EXPECT_EQ(c.Info.MaxValue, 300000);
            EXPECT_TRUE(c.Info.CanAbort);
        } else if (c.kind == TUiCall::InfoClose) {
            EXPECT_EQ(c.Progress, 300000);
        }
    }
    // The size is shown in units of 1024 * 1024 bytes: 300000 / 1048576 is 0.286, rounded to 0.29.
    EXPECT_TRUE(TestUi().InfoTexts().contains(QStringLiteral("Downloading: big.Hex\n(0.29 MB total)")))
        << TestUi().InfoTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(WebClientTest, CancelStopsALargeDownloadAfterTheUserConfirms)
{
    AddServerFile(QStringLiteral("big.Hex"), QByteArray(400000, 'x'));
    // 400000 bytes in chunks of 16384 make 25 chunks. Slowing them down leaves the timer below
    // enough turns to press Cancel in mid-transfer.
    gServer->SetChunks(16384, 40);
    // The first Cancel is taken back (No), the second confirmed (Yes).
    TestUi().CancelInfoAtProgress(16384);
    TestUi().QueueAnswer(mrNo);
    QString reply;
    qint64 ms = 0;
    int status = 0;
    bool cancelledAgain = false;
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        // 100000 lies well past the first Cancel at 16384, so the queued No has been used by then.
        // The flag keeps the 5 ms timer from pressing Cancel again.
        if (!cancelledAgain && TestUi().InfoPanel().Open && TestUi().InfoPanel().Progress >= 100000) {
            cancelledAgain = true;
            // Queued before the press, because pressing Cancel brings up the question that takes
            // this answer.
            TestUi().QueueAnswer(mrYes);
            TestUi().PressInfoCancel();
        }
    });
    // The timer can only fire while LoadHexServerFile handles events, so the test also relies on
    // the download keeping the event loop going.
    again.start(5);
    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("big.Hex"), reply, ms, status));
    EXPECT_TRUE(cancelledAgain);
    EXPECT_EQ(reply, QStringLiteral("Operation aborted by user."));
    // The transfer stopped well before its end.
    for (const TUiCall& c : TestUi().Calls()) {
        if (c.kind == TUiCall::InfoClose) {
            // Cancel is pressed from 100000 bytes on and the file has 400000, so the bound allows
            // for chunks that arrive before the transfer stops.
            EXPECT_LT(c.Progress, 300000);
        }
    }
    // The question appears once per press: the No lets the download go on, and the Yes ends it.
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Do you really want to abort the current download?"),
                                                    QStringLiteral("Do you really want to abort the current download?")}));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
}

// A download counts only when it ended without error and, where a length
// was announced, with that many bytes.
TEST_F(WebClientTest, ADownloadCutShortFails)
{
    // 12 bytes taken 5000 times are 60000 bytes. The first case therefore reports "20000 of 60000
    // bytes" and the last one "60000 of 61000 bytes".
    const QByteArray text = QByteArray(":00000001FF\n").repeated(5000);
    AddServerFile(QStringLiteral("cut.Hex"), text);
    const qint64 size = text.size();
    const struct {
        const char* what;
        qint64 announced;  // -1: the body's length
        qint64 cutAfter;   // -1: the whole body
        qint64 received, expected;
    } cases[] = {
        {"closed after part of the body", -1, 20000, 20000, size},
        {"closed after a single chunk", -1, 100, 100, size},
        {"more announced than there is", size + 1000, -1, size, size + 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are set in each row, so that -1 takes back what the row before had changed.
        gServer->SetAnnouncedLength(c.announced);
        gServer->SetCutAfter(c.cutAfter);
        QString reply;
        qint64 ms = 0;
        int status = 0;
        EXPECT_FALSE(LoadHexServerFile(QStringLiteral("cut.Hex"), reply, ms, status));
        // A partial file is never handed out as content: reply carries only the message with both
        // counts.
        EXPECT_EQ(reply.toStdString(), QStringLiteral("Unable to establish server connection! \n"
                                                      "(The download ended early (%1 of %2 bytes).)")
                                           .arg(c.received)
                                           .arg(c.expected)
                                           .toStdString());
    }
    // The whole file still comes through.
    gServer->ResetFileAnswers();
    QString reply;
    qint64 ms = 0;
    int status = 0;
    EXPECT_TRUE(LoadHexServerFile(QStringLiteral("cut.Hex"), reply, ms, status));
    EXPECT_EQ(reply.toLatin1(), text);
}

// Nothing above 16 MiB is taken, whether the server announces the size or
// only keeps sending; the client stops reading at the limit.
TEST_F(WebClientTest, DownloadsAbove16MiBAreRefused)
{
    // 16777216 bytes. The limit itself is allowed, and one byte more is the smallest size refused.
    constexpr qint64 limit = 16 * 1024 * 1024;
    const QString tooLarge = QStringLiteral("Unable to establish server connection! \n(The file is larger than 16 MiB.)");
    QString reply;
    qint64 ms = 0;
    int status = 0;

    // Announced: refused before the body is read.
    gServer->SetMadeUpBody(limit + 1);
    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("huge.Hex"), reply, ms, status));
    EXPECT_EQ(reply, tooLarge);
    gServer->SetMadeUpBody(1000);
    // Only 1000 bytes would follow, so the refusal here can come from nothing but the announced
    // length.
    gServer->SetAnnouncedLength(limit + 1);
    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("huge.Hex"), reply, ms, status));
    EXPECT_EQ(reply, tooLarge);

    // Not announced: the transfer is broken off at the limit, long before the end.
    // The two transfers above are noted once the server's side has ended,
    // which may be after the client gave up: wait for them before clearing.
    for (QDeadlineTimer wait(10000); gServer->SentBodyBytes().size() < 2 && !wait.hasExpired();)
        QThread::msleep(10);
    // Also empties the list of sent byte counts. If a late entry from the first two transfers
    // arrived after this, the check for exactly one entry below would fail.
    gServer->ClearJournal();
    gServer->SetAnnouncedLength(-1);
    gServer->SetNoLength(true);
    // A body of 64 MiB without a length leaves the client only its own count to notice the limit.
    gServer->SetMadeUpBody(4 * limit);
    EXPECT_FALSE(LoadHexServerFile(QStringLiteral("huge.Hex"), reply, ms, status));
    EXPECT_EQ(reply, tooLarge);
    // The server notes the count once its side of the transfer has ended,
    // which may be after the client has given up.
    QList<qint64> sent;
    for (QDeadlineTimer wait(10000); (sent = gServer->SentBodyBytes()).isEmpty() && !wait.hasExpired();)
        QThread::msleep(10);
    ASSERT_EQ(sent.size(), 1);
    // The server may have sent more than the client read, since data waits in buffers on the way.
    // Twice the limit allows for that and is still half of the whole body.
    EXPECT_LT(sent.first(), 2 * limit);
    EXPECT_FALSE(TestUi().InfoPanel().Open);

    // Exactly the limit, announced or not, is taken.
    for (const bool noLength : {false, true}) {
        SCOPED_TRACE(noLength ? "no length" : "announced");
        gServer->SetNoLength(noLength);
        // No length was announced by hand since the reset to -1, so the two rounds differ only in
        // whether the server names the body's real size.
        gServer->SetMadeUpBody(limit);
        EXPECT_TRUE(LoadHexServerFile(QStringLiteral("huge.Hex"), reply, ms, status)) << reply.toStdString();
        EXPECT_EQ(reply.size(), limit);
    }
}

TEST_F(WebClientTest, AQueryWithABlankIsRefusedBeforeAnyConnection)
{
    QString reply;
    qint64 ms = 0;
    int status = -1;
    EXPECT_FALSE(LoadServerFileOnce(gServer->BaseUrl(), QStringLiteral("a b.hex"), reply, ms, status));
    // Starts at -1 and must be 0, since no HTTP answer exists for a request that was not sent.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, QStringLiteral("Unable to establish server connection!\n"
                                    "Internal Error, wrong character in server connection string!"));
    EXPECT_TRUE(gServer->Journal().isEmpty());
}

TEST_F(WebClientTest, ARedirectIsNotFollowed)
{
    AddServerFile(QStringLiteral("x.hex"), QByteArray("data"));
    // The target exists and would deliver "data", so a client that followed the redirect would
    // succeed and be noticed.
    gServer->SetRedirectTo(gServer->BaseUrl() + QStringLiteral("x.hex"));
    QString reply;
    qint64 ms = 0;
    int status = 0;
    EXPECT_FALSE(LoadServerFileOnce(gServer->BaseUrl(), QStringLiteral("y.hex"), reply, ms, status));
    EXPECT_EQ(status, 302);
    EXPECT_NE(reply, QStringLiteral("data"));
    QString token, text, url;
    TWebHandler web;
    // The status request gets the same redirect and must fail with ERR> instead of taking the
    // answer for a reply.
    EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
    EXPECT_EQ(token, QStringLiteral("ERR>"));
    // One file request and one status request; a followed redirect would add a third.
    EXPECT_EQ(gServer->Journal().size(), 2);
}

TEST_F(WebClientTest, PlainHttpAddressesAreRefused)
{
    QString reply;
    qint64 ms = 0;
    int status = 0;
    // Only the scheme changes, so host and port still belong to the running server.
    QString base = gServer->BaseUrl();
    base.replace(QStringLiteral("https:"), QStringLiteral("http:"));
    EXPECT_FALSE(LoadServerFileOnce(base, QStringLiteral("x.hex"), reply, ms, status));
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Unable to establish server connection!")));
    EXPECT_TRUE(gServer->Journal().isEmpty());
}

// Servers the client must not accept: a certificate from a CA nobody
// trusts, and a server that speaks TLS 1.3 only.
TEST(WebTlsTest, UntrustedCertificatesAndTls13OnlyServersFail)
{
    // The first row is the control: it shows that the setup works and that the other rows fail
    // because of the one thing they change. The last row fails since the client speaks TLS 1.2,
    // the version seen in the journal detail of the status request.
    const struct {
        const char* what;
        THttpsTestServer::TCertKind cert;
        bool tls13Only;
        bool trustTestCa;
        bool ok;
    } cases[] = {
        {"trusted", THttpsTestServer::TrustedCert, false, true, true},
        {"test CA not trusted", THttpsTestServer::TrustedCert, false, false, false},
        {"untrusted CA", THttpsTestServer::UntrustedCert, false, true, false},
        {"TLS 1.3 only", THttpsTestServer::TrustedCert, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Certificate and TLS version are fixed when a server is built, so each row gets its own
        // server and settings instead of the shared fixture.
        TWebTestEnv env;
        THttpsTestServer server(c.cert, c.tls13Only);
        if (!StartServer(server))
            return;
        server.SetStatus(QStringLiteral("OK>"));
        env.UseServer(server);
        // Has to come after UseServer, which makes the test CA known to the client; the other way
        // round the empty setting would be overwritten.
        if (!c.trustTestCa)
            env.SetSetting(WebSettingKeys::CACertificates, QString());
        QString token, text, url;
        TWebHandler web;
        EXPECT_EQ(web.CheckStatus(token, text, url, 0), c.ok) << text.toStdString();
        // A failed handshake ends the connection before any HTTP request, so the journal stays
        // empty.
        EXPECT_EQ(server.Journal().size(), c.ok ? 1 : 0);
        if (!c.ok) {
            EXPECT_EQ(token, QStringLiteral("ERR>"));
            EXPECT_TRUE(text.startsWith(QStringLiteral("Unable to establish server connection! \n("))) << text.toStdString();
        }
    }
}

TEST(WebTimeoutTest, AServerThatNeverAnswersTimesOut)
{
    // Accepts the connection but never speaks TLS.
    QTcpServer silent;
    // The system completes the TCP connection for a listening socket, so the client gets as far as
    // the TLS handshake and then waits for bytes that do not come.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    TWebTestEnv env;
    TWebHandler web;
    // 300 ms keep the test short, and the bound of 5000 ms below shows that this value is used
    // while leaving room for a slow machine.
    web.SetConnectTimeout(300);
    QString reply;
    int status = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(web.HttpGetString(QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort()),
                                   QStringLiteral("x.hex"), reply, status));
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply, QStringLiteral("Unable to establish server connection! \n(The server did not answer in time.)"));
}

TEST_F(WebClientTest, TheAutomaticCheckShowsItsDialogsOnTheGuiThread)
{
    // Records on which thread each dialog runs.
    struct TThreadUi : TUiService {
        // Filled by whichever thread runs the dialog and read only after the worker has finished,
        // so it needs no lock.
        QList<QThread*> Threads;
        // Notes the thread and passes the call on, so the scripted answers and the recorded texts
        // work as in the other tests.
        int MessageDlg(const QString& msg, TMsgDlgType t, TMsgDlgButtons b, TMsgDlgBtn d) override
        {
            Threads << QThread::currentThread();
            return TestUi().MessageDlg(msg, t, b, d);
        }
        bool InputQuery(const QString&, const QString&, QString&) override { return false; }
        bool OpenFileDialog(const TFileDialogRequest&, QString&) override { return false; }
        bool SaveFileDialog(const TFileDialogRequest&, QString&) override { return false; }
        bool ShowInfoPanel(const TInfoPanelRequest& r) override { return TestUi().ShowInfoPanel(r); }
        void SetInfoPanelProgress(int value) override { TestUi().SetInfoPanelProgress(value); }
        void SetInfoPanelText(const QString& text) override { TestUi().SetInfoPanelText(text); }
        void CloseInfoPanel() override { TestUi().CloseInfoPanel(); }
    } ui;
    // Has to be in place before the worker starts and is put back before the first ASSERT, because
    // ui is a local object and must not stay registered after the test returns.
    SetUiService(&ui);
    // No download address is given, so the dialog holds just the version sentence without the
    // question.
    gServer->SetStatus(QStringLiteral("MAY_UPDATE>"), QStringLiteral("Version 1040 available"));
    bool result = false;
    bool done = false;
    QThread* worker = QThread::create([&] {
        qint64 ms = 0;
        result = CheckSeverAndUpdate(_AUTO_CHECK, ms, 0);
        done = true;
    });
    worker->start();
    QElapsedTimer t;
    t.start();
    // The worker's dialog has to run on this thread, which can only happen while events are
    // processed here. Blocking in wait() straight away would leave the worker waiting for its
    // dialog.
    while (!worker->isFinished() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A QThread must not be deleted while it runs. After this, result and done can be read without
    // a race.
    worker->wait();
    delete worker;
    SetUiService(&TestUi());
    ASSERT_TRUE(done);
    EXPECT_TRUE(result);
    ASSERT_EQ(ui.Threads.size(), 1);
    EXPECT_EQ(ui.Threads.first(), QCoreApplication::instance()->thread());
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{sNewVersion});
    // The version is recorded by the automatic check on the worker thread too, not only when it is
    // called directly.
    EXPECT_EQ(LastVersionChecked, 1040);
}

TEST(UrlHelperTest, OpensAddressesAndLocalPathsWithoutInterpretingThem)
{
    TUrlCatcher urls;
    // The semicolon and what follows it must arrive as part of the address, not be cut off or
    // taken as a command.
    EXPECT_TRUE(OpenURL(QStringLiteral("https://example.invalid/a?b=c;d")));
    EXPECT_TRUE(OpenURL(QStringLiteral("/tmp/Manuals/a b;rm -rf.pdf")));
    // Neither a scheme nor an absolute path, so it is refused, and the count of two below shows
    // that it did not reach the desktop.
    EXPECT_FALSE(OpenURL(QStringLiteral("no address")));
    ASSERT_EQ(urls.Opened.size(), 2);
    EXPECT_EQ(urls.Opened[0], QUrl(QStringLiteral("https://example.invalid/a?b=c;d")));
    // The path travels as a file address, and toLocalFile gives it back with the blank and the
    // semicolon unchanged.
    EXPECT_EQ(urls.Opened[1].toLocalFile(), QStringLiteral("/tmp/Manuals/a b;rm -rf.pdf"));
}

} // namespace

#include "WebClientTest.moc"
