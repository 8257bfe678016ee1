// The main window headless, driven through its tab bar and menu actions:
// the window keeps one height on every tab, the Sync options follow each tab
// change, another interface chosen on the Motors tab lands on the setup
// page, a document entry whose file is missing says which file, and the
// controls that show only a sign have a name for a screen reader.

#include "FrameESCCombos.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"

#include <QAccessible>
#include <QAction>
#include <QRegularExpression>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class WindowLooks : public TMainWindowFixture {
protected:
    // A shown window on the flight controller (so the Motors tab is there),
    // with the log on (so the Log tab is there too).
    std::unique_ptr<TfrmTorvanSuiteMain> ShowWindow()
    {
        auto w = ShowFlightCtrlWindow();
        w->actLogOn->trigger();
        return w;
    }

    // A click on the tab's caption in the tab bar.
    static void ClickTab(TfrmTorvanSuiteMain& w, int tab)
    {
        QTabBar* bar = w.pgcMain->tabBar();
        ASSERT_TRUE(w.pgcMain->isTabVisible(tab)) << tab;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(tab).center());
        ASSERT_EQ(w.pgcMain->currentIndex(), tab);
        ASSERT_EQ(w.FPageIndexCurrent, tab);
    }

    static const char* TabName(int tab)
    {
        static const char* names[] = {"setup", "overview", "flash", "motors", "expert", "make interfaces", "log"};
        return names[tab];
    }
};

TEST_F(WindowLooks, EveryTabKeepsTheWindowHeightOfTheSetupTab)
{
    auto w = ShowWindow();
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    const int height = w->height();
    // Flash and overview both hide the button row; so do Motors and Log.
    for (int tab : {tabESCFlash, tabESCTable, tabESCFlash, tabESCTable, tabCFMotors, tabESCTable, tabLog, tabESCFlash,
                    tabESCSetup}) {
        SCOPED_TRACE(TabName(tab));
        ClickTab(*w, tab);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(w->height(), height);
        EXPECT_EQ(w->pnlBottomButtons->isVisibleTo(w.get()), tab == tabESCSetup);
    }
}

TEST_F(WindowLooks, TheSyncOptionsAndTheCheckButtonFollowEveryTabChange)
{
    auto w = ShowWindow();
    const QList<QAction*> sync = {w->actMergeMotorDir, w->actMergeThrottle, w->actMergeLED,
                                  w->actMergeCurrentSenseCalibration, w->actMergeMusic};
    for (QAction* a : sync)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Nothing is connected: on the setup and overview tabs the Sync options
    // may be used; "Check" belongs to the flash and overview tabs.
    const bool flash = true, table = true;
    const std::tuple<int, bool, bool> steps[] = {
        {tabCFMotors, false, false}, {tabLog, false, false},     {tabESCSetup, true, false},
        {tabESCFlash, false, flash}, {tabESCTable, true, table}, {tabLog, false, false},
        {tabESCTable, true, table},  {tabESCSetup, true, false}, {tabESCFlash, false, flash},
        {tabCFMotors, false, false}, {tabESCSetup, true, false}};
    for (const auto& [tab, enabled, check] : steps) {
        SCOPED_TRACE(TabName(tab));
        ClickTab(*w, tab);
        ASSERT_FALSE(HasFatalFailure());
        for (QAction* a : sync)
            EXPECT_EQ(a->isEnabled(), enabled) << a->objectName().toStdString();
        EXPECT_EQ(w->btnCheckMultiESC->isVisibleTo(w.get()), check);
    }
}

TEST_F(WindowLooks, AnotherInterfaceChosenOnTheMotorsTabLandsOnTheSetupPage)
{
    auto w = ShowWindow();
    QAction* const others[] = {w->act_K_Torvan32_TVB_4wif_Intf, w->act_L_Torvan32_TVB_Com_Intf};
    for (QAction* other : others) {
        SCOPED_TRACE(other->objectName().toStdString());
        w->act_M_Torvan32_TVB_CF_Intf->trigger();
        ClickTab(*w, tabCFMotors);
        ASSERT_FALSE(HasFatalFailure());
        other->trigger();
        EXPECT_TRUE(other->isChecked());
        EXPECT_FALSE(w->pgcMain->isTabVisible(tabCFMotors));
        EXPECT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
        EXPECT_EQ(w->FPageIndexCurrent, tabESCSetup);
        // The page with the port row and the buttons.
        EXPECT_TRUE(w->pnlBottom->isVisibleTo(w.get()));
        EXPECT_TRUE(w->btnConnect->isVisibleTo(w.get()));
        EXPECT_TRUE(w->pnlBottomButtons->isVisibleTo(w.get()));
    }
}

TEST_F(WindowLooks, ControlsThatShowOnlyASignHaveANameToRead)
{
    auto w = ShowWindow();
    auto nameOf = [](QWidget* c) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        return a ? a->text(QAccessible::Name) : QString();
    };
    const TfraCFMotorTest& motors = *w->fraCFMotorTest1;
    struct TCase {
        const char* what;
        QWidget* control;
        const char* name;
    } cases[] = {
        {"port button \"...\"", w->btnComPorts, "Scan ports"},
        {"ESC button 1", w->FESC_Buttons[1], "ESC 1"},
        {"ESC button 8", w->FESC_Buttons[8], "ESC 8"},
        {"undo of the name", w->fraESCCombos1->findChild<QToolButton*>(QStringLiteral("sbtnUNDO_Eep_Name")), "Undo"},
        {"default of Misc", w->fraESCCombos1->findChild<QToolButton*>(QStringLiteral("sbtnDEFAULT_Misc")),
         "Restore default"},
        {"slider of motor 1", motors.MotorControl(1)->trkMotor, "Motor 1"},
        {"master slider", motors.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor, "All motors"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(nameOf(c.control).toStdString(), c.name);
    }
    // A status sign on an ESC button, or no sign at all on the port button
    // while an action runs, leaves the name as it is.
    w->FESC_Buttons[3]->setText(QStringLiteral("x"));
    EXPECT_EQ(nameOf(w->FESC_Buttons[3]).toStdString(), "ESC 3");
    w->EnableFormControls(false);
    EXPECT_TRUE(w->btnComPorts->text().isEmpty());
    EXPECT_EQ(nameOf(w->btnComPorts).toStdString(), "Scan ports");
    w->EnableFormControls(true);

    // No button of the window or its pages is read as a bare sign or as nothing.
    const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty() && b->icon().isNull() && b->isHidden())
            continue; // a hidden button of the design that never shows
        EXPECT_TRUE(nameOf(b).contains(letter)) << b->objectName().toStdString() << ": \""
                                                << nameOf(b).toStdString() << "\"";
    }
}

// Catches what the program hands to the desktop to open.
class TOpenedUrls : public QObject {
    Q_OBJECT
public:
    TOpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TOpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> Opened;
public slots:
    void Open(const QUrl& url) { Opened << url; }
};

TEST_F(WindowLooks, ADocumentEntryOpensItsFileOrSaysWhichFileIsMissing)
{
    auto w = NewWindow();
    struct TCase {
        QAction* action;
        QString file;
    } cases[] = {
        {w->actShowHistory, QStringLiteral("TorvanSuite32xmHistory.pdf")},
        {w->actLinkToTorvan32_32pdf, QStringLiteral("Torvan_32 manual ARM Rev32.x.pdf")},
        {w->actShowMultipleESCmode, QStringLiteral("TorvanSuite MultipleESC mode.pdf")},
    };
    TOpenedUrls urls;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QString path = ManualsDir + c.file;
        ASSERT_FALSE(QFile::exists(path));
        TestUi().Clear();
        c.action->trigger();
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Document not found:\n") + QDir::toNativeSeparators(path)});
        ASSERT_EQ(TestUi().Calls().size(), 1);
        EXPECT_EQ(TestUi().Calls()[0].Type, mtError);
        EXPECT_TRUE(urls.Opened.isEmpty());

        // Once it is there, the entry opens it and says nothing.
        ASSERT_TRUE(QDir().mkpath(ManualsDir));
        QFile pdf(path);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();
        TestUi().Clear();
        c.action->trigger();
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
        ASSERT_EQ(urls.Opened.size(), 1);
        EXPECT_EQ(urls.Opened[0].toLocalFile(), path);
        urls.Opened.clear();
    }
}

} // namespace

#include "WindowLooksTest.moc"
