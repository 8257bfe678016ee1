// The window's life: construction, showing, closing, the tab changes, the
// window fit, the status text, its settings and the automatic update check.

#include "TorvanSFormMain.h"

#include "Abort.h"
#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "FrameESCTable.h"
#include "FrameFCMotorTest.h"
#include "FrameInfo.h"
#include "FrameMakeInterfaces.h"
#include "FrameMsgLog.h"
#include "FormModalDlg.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "CleanFlightInterface.h"
#include "VersionInfo.h"
#include "web_intf.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QPropertyAnimation>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

const QString SecGeneral = QStringLiteral("General");
const QString SecLog = QStringLiteral("Log");
const QString SecUpdate = QStringLiteral("UpdateChecking");

constexpr int MotorsPollMs = 100;
constexpr int UpdateCheckDelayMs = 1000;
constexpr int StatusTextMax = 130;

const QString rsCloseAppAnyway = QStringLiteral("Found active interface connection, close application anyway?");
const QString rsCloseConnection = QStringLiteral("Found active interface connection, close connection?");
const QString rsMotorsStopTimeout = QStringLiteral(
    "Motor test mode did not end in time!\\n\\nThe motor outputs may not have been set back to their values from "
    "before the motor test. Unplug the battery / power of the ESCs now!");

bool IsEscInterfaceType(TESCInterfaceType t)
{
    return t == _K_Torvan32_TVB_4wif_Intf || t == _L_Torvan32_TVB_Com_Intf || t == _M_Torvan32_TVB_CF_Intf;
}

} // namespace

// -- the combo box with popup events ----------------------------------------------

void TPopupComboBox::showPopup()
{
    FPopupShown = true;
    emit Popup();
    QComboBox::showPopup();
}

void TPopupComboBox::hidePopup()
{
    QComboBox::hidePopup();
    if (!FPopupShown)
        return;
    FPopupShown = false;
    emit ClosePopup();
}

// -- construction ----------------------------------------------------------------------

TfrmTorvanSuiteMain::TfrmTorvanSuiteMain(QWidget* owner) : QMainWindow(owner)
{
    // 1. Frame with system menu, minimise and maximise, sizeable.
    setObjectName(QStringLiteral("frmTorvanSuiteMain"));
    FControlsEnabled = true;
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    CreateComponents();

    // 2.
    HeaderLabel->setText(GetProductTitle());
    FPageIndexCurrent = -1;
    FAutoCheckForUpdates = 1;
    LastTimeCheckedUpdate = DateTimeToDays(QDateTime::currentDateTime().addSecs(-24 * 3600));

    // 3. The manager and its fourteen events.
    Fifm = new TTorvanInterfaceManager(this);
    ConnectManagerEvents();

    // 4. The pages on their tabs, each in a scroll area that scrolls only
    // where the screen is smaller than the window's designed size.
    pgcMain->setCurrentIndex(tabESCFlash);
    auto place = [this](QWidget* tab, QWidget* page) {
        auto* l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(tab);
        scroll->setObjectName(tab->objectName() + QStringLiteral("Scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // Tab and the arrow keys stay with the page's controls: the scroll
        // area is no stop of its own.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidget(page);
        // The tab's pane shows through, as it did without the scroll area.
        scroll->viewport()->setAutoFillBackground(false);
        page->setAutoFillBackground(false);
        l->addWidget(scroll);
        FPageScrolls[size_t(pgcMain->indexOf(tab))] = scroll;
    };
    fraESCFlash1 = new TfraESCFlash(tbsESCFlash);
    place(tbsESCFlash, fraESCFlash1);
    fraESCCombos1 = new TfraESCCombos(tbsESCSetup);
    place(tbsESCSetup, fraESCCombos1);
    fraESCTable1 = new TfraESCTable(tbsESCTable);
    place(tbsESCTable, fraESCTable1);
    fraCFMotorTest1 = new TfraCFMotorTest(tbsCFMotors);
    place(tbsCFMotors, fraCFMotorTest1);
    fraMakeInterfaces1 = new TfraMakeInterfaces(tbsMakeInterfaces);
    place(tbsMakeInterfaces, fraMakeInterfaces1);
    fraMsgLog1 = new TfraMsgLog(tbsLog);
    fraMsgLog1->setObjectName(QStringLiteral("fraMsgLog1"));
    place(tbsLog, fraMsgLog1);

    // 5. Entries that stay hidden, and those shown.
    actShowMusicEditor->setVisible(false);
    actReadSetupFromHexFile->setVisible(false);
    actWriteSetupToHexFile->setVisible(false);
    sepHexFile->setVisible(false);
    btnTest->setVisible(false);
    actCheckForUpdate->setVisible(true);
    actCheckForUpdateEnabled->setVisible(true);
    actShowHistory->setVisible(true);

    // 6.
    ReadFormSettings();
    Fifm->InitFirmware();

    // 7.
    btnConstruction->setVisible(false);
    actTestCheck1kTimes->setVisible(false);
    actTestDataFlashRead->setVisible(false);
    btnTestCheck1kTimes->setVisible(false);
    btnTestDataFlashRead->setVisible(false);
    sepQuit->setVisible(false);

    // 8. The Bluetooth LE entries; the captions come with step 11.
    sepBluetoothLE->setVisible(true);
    actEnableBluetoothLE->setVisible(true);
    actBluetoothLEScanTime->setVisible(true);
    actBluetoothLE_MTU->setVisible(true);
    sepOptionsLast->setVisible(false);

    // 9.
    fraESCCombos1->Init(Fifm);
    fraESCTable1->Init(Fifm);
    Fifm->UpdateInterfaceConnectionState();
    pgcMain->setCurrentIndex(tabESCSetup);

    // 10.
    for (int i = 1; i <= 8; ++i)
        FESC_Buttons[size_t(i)] = findChild<QToolButton*>(QStringLiteral("sbtnESC_%1").arg(i));

    // 11.
    SetCaptions();

    // 12. Expert mode, then the manager's settings: their interface type
    // runs the first tab handling.
    actExpertModeExecute();
    Fifm->ReadIniSettings();
    ApplyMergeChecks();
    // From now on the user's tab changes run the tab handling too.
    connect(pgcMain, &QTabWidget::currentChanged, this, [this] { CatchAbort([this] { pgcMainChange(); }); });

    // 13.
    ApplyStyleColors();

    // 14.
    setWindowTitle(GetProductTitle());
    pgbInfo->setVisible(false);
    SetInfoStatusBar(pgbInfo, aniGauge, lblStatusBar, actConnect);
}

TfrmTorvanSuiteMain::~TfrmTorvanSuiteMain()
{
    StopUpdateCheck();
    SetInfoStatusBar(nullptr, nullptr, nullptr, nullptr);
    // The pages hold the manager; they are done with it before it goes. A
    // running motor test puts the outputs back while the link still exists.
    CatchAbort([this] { fraCFMotorTest1->Detach(); });
    disconnect(Fifm, nullptr, this, nullptr);
    delete Fifm;
    Fifm = nullptr;
}

void TfrmTorvanSuiteMain::ApplyMergeChecks()
{
    actMergeMotorDir->setChecked(Fifm->MergeMotorDir());
    actMergeThrottle->setChecked(Fifm->MergeThrottle());
    actMergeLED->setChecked(Fifm->MergeLED());
    actMergeCurrentSenseCalibration->setChecked(Fifm->MergeCurrentSenseCalibration());
    actMergeMusic->setChecked(Fifm->MergeMusic());
    actShowSuccessMsg->setChecked(Fifm->ShowSuccessMsg());
    actRebootF7FCOnDisconnect->setChecked(Fifm->RebootF7FCOnDisconnect());
    actEnableBluetoothLE->setChecked(Fifm->BluetoothLEenabled());
}

void TfrmTorvanSuiteMain::ConnectManagerEvents()
{
    auto* m = Fifm;
    // Each handler is an entry from the event loop: the silent abort ends there.
    auto guarded = [](auto f) { return [f](auto&&... args) { CatchAbort([&] { f(args...); }); }; };
    connect(m, &TTorvanInterfaceManager::OnUpdateMultiESCInfo, this, guarded([this] { UpdateMultiESCInfoDisplay(); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, this,
            guarded([this] { UpdateConnectionStateDisplay(); }));
    connect(m, &TTorvanInterfaceManager::OnInterfaceConnectionLost, this,
            guarded([this](QObject* s) { ShowConnectionLost(s); }));
    connect(m, &TTorvanInterfaceManager::OnDeviceDataFlow, this,
            guarded([this](bool w, bool on) { ShowDeviceDataFlow(w, on); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateMultiESCButtonVisibility, this,
            guarded([this] { UpdateESCButtonVisibility(); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, this,
            guarded([this] { UpdateCopyPasteButtons(); }));
    connect(m, &TTorvanInterfaceManager::OnESCInterfacetypeChange, this, guarded([this] { InterfaceTypeChanged(); }));
    connect(m, &TTorvanInterfaceManager::OnSetupToControls, this, guarded([this] { SetupToFrames(); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateInterfacePanelVisiblity, this,
            guarded([this] { UpdateInterfacePanel(); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateLastResultMsg, this,
            guarded([this](const QString& s) { SetStatusText(s); }));
    connect(m, &TTorvanInterfaceManager::OnUpdateControlsDisable, this,
            guarded([this](bool d) { LockControlsUpdate(d); }));
    connect(m, &TTorvanInterfaceManager::OnAfterEnumComports, this, guarded([this] { AfterEnumPorts(); }));
    connect(m, &TTorvanInterfaceManager::OnBeforeEnumComports, this, guarded([this] { BeforeEnumPorts(); }));
    // Work that blocks follows a disable: the window shows it first.
    connect(m, &TTorvanInterfaceManager::OnEnableControls, this, guarded([this](bool e) {
                EnableFormControls(e);
                if (!e)
                    DrawWindowsNow();
            }));
}

int TfrmTorvanSuiteMain::CurrentTab() const
{
    return pgcMain->currentIndex();
}

void TfrmTorvanSuiteMain::ApplyStyleColors()
{
    FLedOffColor = LedOffColor;
    FLedReadColor = FLedOffColor;
    FLedWriteColor = FLedOffColor;
    PaintLeds();
    btnCopy->setStyleSheet(QString());
    btnPaste->setStyleSheet(QString());
    if (CurrentTab() == tabESCSetup)
        fraESCCombos1->ApplyStyleToControls();
}

// -- showing and closing -----------------------------------------------------------

void TfrmTorvanSuiteMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !FShownOnce) {
        FShownOnce = true;
        CatchAbort([this] { FormShow(); });
    }
}

void TfrmTorvanSuiteMain::FormShow()
{
    Fifm->UpdateInterfaceConnectionState();
    FitWindowToPage();
    HeaderLabel->move(int(NewWidth) - HeaderLabel->width() - 10, HeaderLabel->y());
    TriggerCheckUpdates();
}

void TfrmTorvanSuiteMain::closeEvent(QCloseEvent* event)
{
    bool done = CatchAbort([&] { FormClose(event); });
    if (!done)
        event->ignore();
}

void TfrmTorvanSuiteMain::FormClose(QCloseEvent* event)
{
    // An ESC calibration holds the outputs at its values: it ends first
    // (its panel has a Cancel), then the window may close.
    if (fraCFMotorTest1->Calibrating()) {
        event->ignore();
        return;
    }
    // 1.
    const bool motorsActive = fraCFMotorTest1->Active();
    if (Fifm->InterfaceConnected() || motorsActive) {
        if (!ConfirmOkCancel(rsCloseAppAnyway)) {
            event->ignore();
            return;
        }
    }
    // 2. The Motors page puts the motor outputs back while the port is still
    // open; the window closes once it reports itself inactive.
    if (motorsActive) {
        fraCFMotorTest1->DeActivate();
        event->ignore();
        WaitForMotorsPage([this] { close(); });
        return;
    }
    // 3.
    StopUpdateCheck();
    Fifm->DoDisconnectInterface();
    Fifm->WriteIniSettings();
    WriteFormSettings();
    event->accept();
}

void TfrmTorvanSuiteMain::WaitForMotorsPage(std::function<void()> then)
{
    // A GUI-thread timer, not a thread: the page's flag is only ever touched here.
    if (FMotorsWait)
        FMotorsWait->deleteLater();
    auto* timer = new QTimer(this);
    FMotorsWait = timer;
    timer->setInterval(MotorsPollMs);
    QElapsedTimer waited;
    waited.start();
    connect(timer, &QTimer::timeout, this, [this, timer, waited, then = std::move(then)] {
        const bool stuck = waited.hasExpired(MotorsStopLimitMs);
        if (fraCFMotorTest1->Active() && !stuck)
            return;
        timer->stop();
        timer->deleteLater();
        if (fraCFMotorTest1->Active()) {
            CatchAbort([] { ShowWarning(ExpandEscapes(rsMotorsStopTimeout)); });
            return;
        }
        CatchAbort(then);
    });
    timer->start();
}

// -- tabs ------------------------------------------------------------------------------

void TfrmTorvanSuiteMain::pgcMainChange()
{
    // 1.
    if (FTabChanging)
        return;
    // 2. An operation runs: snap back.
    if (!FControlsEnabled) {
        FTabChanging = true;
        pgcMain->setCurrentIndex(FPageIndexCurrent);
        FTabChanging = false;
        return;
    }
    // 3.
    FTabChanging = true;
    struct TFinish {
        TfrmTorvanSuiteMain* w;
        ~TFinish()
        {
            // 9. Also when an abort left the handling early.
            CatchAbort([this] {
                w->Fifm->SetLastResultMsg(QString());
                w->FTabChanging = false;
                w->UpdateConnectionStateDisplay();
                w->EnableFormControls(true);
            });
        }
    } finish{this};
    EnableFormControls(false);
    const int previous = FPageIndexCurrent;
    const int tab = pgcMain->currentIndex();
    if (tab == FPageIndexCurrent)
        return;

    // 4.
    FPageIndexCurrent = tab;
    const bool leftMotors = previous == tabCFMotors;
    const TTabEntry entry = AskTabEntry(tab);
    if (entry == TTabEntry::Stay) {
        pgcMain->setCurrentIndex(previous);
        FPageIndexCurrent = previous;
        return;
    }
    auto switchLater = [this](int wanted) {
        WaitForMotorsPage([this, wanted] {
            pgcMain->setCurrentIndex(wanted);
            pgcMainChange();
        });
    };

    // 5. The Motors and Make Interfaces pages use the port themselves.
    if ((tab == tabCFMotors || tab == tabMakeInterfaces) && Fifm->InterfaceConnected()
        && IsEscInterfaceType(Fifm->ESCInterfaceType())) {
        pgcMain->setCurrentIndex(previous);
        FPageIndexCurrent = previous;
        if (ConfirmOkCancel(rsCloseConnection)) {
            Fifm->DoDisconnectInterface();
            switchLater(tab);
        }
        return;
    }
    // 6.
    if (leftMotors) {
        if (fraCFMotorTest1->Active()) {
            pgcMain->setCurrentIndex(tabCFMotors);
            FPageIndexCurrent = tabCFMotors;
            if (ConfirmOkCancel(rsCloseConnection)) {
                fraCFMotorTest1->ExitFrame();
                switchLater(tab);
            }
            return;
        }
        fraCFMotorTest1->ExitFrame();
        Fifm->UpdateInterfaceConnectionState();
    }

    // 7. See EnableFormControls for the menus. The interface panel (the
    // Sync options, "Check") follows the tab too, not only its event.
    actShowSuccessMsg->setEnabled(tab == tabESCSetup || tab == tabESCTable);
    UpdateInterfacePanel();

    // 8. Page entry.
    switch (tab) {
    case tabMakeInterfaces:
        fraMakeInterfaces1->Init(cbxComPorts->currentText(), Fifm->TestPortOnEnum());
        break;
    case tabCFMotors:
        fraCFMotorTest1->Init(Fifm);
        Fifm->SetInterfacePanelVisiblity();
        break;
    case tabESCFlash:
        fraESCFlash1->Init(Fifm);
        break;
    default:
        break;
    }
    if (tab == tabESCSetup || tab == tabESCTable || tab == tabESCFlash) {
        const bool load = entry == TTabEntry::Load;
        Fifm->SetCurrentESCNum(uint8_t(Fifm->GetESCSelectedMasterOrFirstTarget()), load);
        if (!load)
            Fifm->SetupToControls();
        Fifm->UpdateMultiESCInfo();
    }
    if (tab == tabLog)
        LogUpdateView();
    FitWindowToPage();
}

TfrmTorvanSuiteMain::TTabEntry TfrmTorvanSuiteMain::AskTabEntry(int tab)
{
    if (tab != tabESCSetup && tab != tabESCTable && tab != tabESCFlash)
        return TTabEntry::Load;
    const int slot = Fifm->UnwrittenChangesSlot();
    if (slot == 0)
        return TTabEntry::Load;
    // The changes stay while they remain the master's, with the ESCs the
    // user chose; the flash page chooses its own.
    const bool keep = Fifm->GetESCSelectedMasterOrFirstTarget() == slot
                      && (tab != tabESCFlash || Fifm->AllValidSelected());
    if (keep)
        return TTabEntry::Keep;
    return Fifm->MayDropUnwrittenChanges(
               Format(QStringLiteral("Going to \"%s\" loads the settings as last read from the ESCs"),
                      pgcMain->tabText(tab)),
               QStringLiteral("stay here; Write Setup writes them to %s"), {})
               ? TTabEntry::Load
               : TTabEntry::Stay;
}

// -- controls around operations ------------------------------------------------------

void TfrmTorvanSuiteMain::UpdatePortRowEnabled()
{
    // A port can be chosen again once no link holds one, also when the link
    // was lost outside an action of the window (a device pulled while idle).
    const bool anyLink = Fifm->InterfaceConnected() || Fifm->CfIntf()->InterfaceConnectedMSP();
    if (!FControlsEnabled || anyLink)
        return;
    btnComPorts->setText(QStringLiteral("..."));
    cbxComPorts->setEnabled(true);
    cbxSerialBaudrate->setEnabled(Fifm->ESCInterfaceType() == _M_Torvan32_TVB_CF_Intf);
}

void TfrmTorvanSuiteMain::EnableFormControls(bool Enable)
{
    // 1.
    FControlsEnabled = Enable;
    actReadSetup->setEnabled(Enable);
    // 2.
    if (Enable) {
        UpdatePortRowEnabled();
    } else {
        btnComPorts->setText(QString());
        cbxComPorts->setEnabled(false);
        cbxSerialBaudrate->setEnabled(false);
    }
    // 3.
    actWriteSetup->setEnabled(Enable && WriteSetupAllowed());
    // 4. The ESC menus belong to the setup and overview tabs only.
    for (QAction* a : {actFlashTorvan, actCheckMultiESC, actConnect, actCopyTorvan, actPasteTorvan, actVerifyTorvan})
        a->setEnabled(Enable);
    const bool setupTabs = CurrentTab() == tabESCSetup || CurrentTab() == tabESCTable;
    mnuESCSetup->setEnabled(Enable && setupTabs);
    mnuESCTools->setEnabled(Enable && setupTabs);
    for (QMenu* m : {mnuOptions, mnuHelp, mnuTorvanInfo, mnuStyles})
        m->setEnabled(Enable);
    // Motor test mode owns the flight-controller link: no other interface
    // may be chosen under it.
    const bool interfaceFree = Enable && !fraCFMotorTest1->Active();
    mnuInterface->setEnabled(interfaceFree);
    for (QAction* a : mnuInterface->actions())
        a->setEnabled(interfaceFree);
    mnuScreenshot->setEnabled(Enable);
}

bool TfrmTorvanSuiteMain::WriteSetupAllowed() const
{
    const TTorvan& work = Fifm->TorvanWork();
    return Fifm->DeviceConnected() && work.GetReadSettingResult() == _SetupReadSuccess && !work.IsWrongReleaseKind()
           && !work.IsFlashFailed() && !work.IsSettingsRestored() && Fifm->GetSelectedESCCount() > 0;
}

void TfrmTorvanSuiteMain::DeviceAction(const std::function<void()>& action)
{
    EnableFormControls(false);
    // The work blocks the event loop, often for seconds (the wait for slow
    // ESCs behind a flight controller): the window shows its controls
    // disabled first, not as if ready while it does not answer.
    DrawWindowsNow();
    struct TEnable {
        TfrmTorvanSuiteMain* w;
        ~TEnable()
        {
            CatchAbort([this] { w->EnableFormControls(true); });
        }
    } enable{this};
    action();
}

// -- window fit ------------------------------------------------------------------------

bool TfrmTorvanSuiteMain::focusNextPrevChild(bool next)
{
    if (!QMainWindow::focusNextPrevChild(next))
        return false;
    // A scroll area shows the control Tab moves to only while the focus was
    // inside it already; Shift+Tab from the buttons under a scrolled page
    // enters at its last control, which must come into view too.
    if (QWidget* focus = focusWidget())
        for (QScrollArea* scroll : FPageScrolls)
            if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(focus)) {
                scroll->ensureWidgetVisible(focus);
                break;
            }
    return true;
}

void TfrmTorvanSuiteMain::FitWindowToPage()
{
    if (FUpdateControlsLocked || FUpdatingFormSize)
        return;
    FUpdatingFormSize = true;
    struct TClear {
        bool& f;
        ~TClear() { f = false; }
    } clear{FUpdatingFormSize};

    // 1. The frame is known once the window manager has framed the window;
    // until then it counts as none, and FollowFrame fits again.
    const QSize border = FrameBorder();
    FFitBorder = border;
    const int borderW = border.width();
    const int borderH = border.height();
    // 2.
    const int allBars = BarsHeightOn(tabESCSetup);
    // Showing a bar must not grow the window before the fit below sizes it:
    // a window manager moves a window that grows past the screen's edge, and
    // leaves it there when it shrinks again.
    for (QScrollArea* scroll : FPageScrolls)
        if (scroll)
            scroll->setMinimumSize(0, 0);
    // 3.
    const int tab = CurrentTab();
    const int visibleBars = BarsHeightOn(tab);
    const bool bars = visibleBars > 0;
    pnlBottom->setVisible(bars);
    stbMain->setVisible(bars);
    btnConnect->setVisible(bars && tab != tabCFMotors);
    pnlBottomButtons->setVisible(tab == tabESCSetup);
    // 4. The page area of the setup tab is what the setup page needs, or
    // more where another page needs more in the room its own tab has; the
    // other tabs get the room of the bars they hide, so that every tab keeps
    // the window height of the setup tab. The overview's height follows its
    // rows: it counts on its own tab only, or one visit there would leave
    // every other tab that tall, with a blank band under its page.
    QSize page(0, 0);
    for (size_t i = 0; i < FPageScrolls.size(); ++i)
        if (QScrollArea* scroll = FPageScrolls[i]; scroll && scroll->widget()) {
            const QWidget* p = scroll->widget();
            QSize needs = p->minimumSizeHint().expandedTo(p->minimumSize());
            needs.rheight() -= allBars - BarsHeightOn(int(i));
            if (p == fraESCTable1)
                needs.setHeight(0);
            page = page.expandedTo(needs);
        }
    page.rheight() += allBars - visibleBars;
    const int commonHeight = page.height();
    if (tab == tabESCTable)
        page.setHeight(qMax(page.height(), fraESCTable1->sizeHint().height()));
    // 5. and 6. The window takes what its layout needs around that page area.
    QSize client = ClientSizeForPage(page);
    // Where the screen is smaller, the page area gives way and scrolls, so
    // that the bars and the port row stay on the screen.
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect();
    if (screenArea.isValid()) {
        QSize room = screenArea.size() - QSize(borderW, borderH);
        // A page taller than every other grows only into the room below the
        // window, which keeps its place on the screen; the window jumps up
        // only where the height of the other tabs does not fit there either.
        const QRect frame = frameGeometry();
        if (page.height() > commonHeight && isVisible() && screenArea.contains(frame.topLeft())) {
            const int below = screenArea.bottom() + 1 - frame.top() - borderH;
            const int common = ClientSizeForPage(QSize(page.width(), commonHeight)).height();
            room.setHeight(qMin(room.height(), qMax(below, common)));
            client = ClientSizeForPage(page);
        }
        QSize excess = (client - room).expandedTo(QSize(0, 0));
        if (excess.height() > 0) {
            // The page scrolls up and down: its scroll bar takes room beside
            // the page where the screen has it, not from the page's width.
            page.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
            client = ClientSizeForPage(page);
            excess = (client - room).expandedTo(QSize(0, 0));
        }
        if (excess.width() > 0 || excess.height() > 0)
            client = ClientSizeForPage((page - excess).expandedTo(QSize(0, 0)));
    }
    NewWidth = client.width() + borderW;
    NewHeight = client.height() + borderH;
    // The window's minimum is the last page area's: a window left at a
    // taller tab's minimum would not shrink.
    layout()->activate();
    if (client != size())
        resize(client);
    // A window that the fit made smaller than the screen lies inside it.
    if (screenArea.isValid() && !screenArea.contains(frameGeometry())) {
        const QRect frame = frameGeometry();
        const int x = qBound(screenArea.left(), frame.left(), qMax(screenArea.left(), screenArea.right() + 1 - frame.width()));
        const int y = qBound(screenArea.top(), frame.top(), qMax(screenArea.top(), screenArea.bottom() + 1 - frame.height()));
        if (QPoint(x, y) != frame.topLeft())
            move(x, y);
    }
}

int TfrmTorvanSuiteMain::BarsHeightOn(int tab) const
{
    // The port bar and the status bar belong to the ESC and Motors tabs,
    // the button row to the setup tab.
    const bool bars = tab == tabESCSetup || tab == tabESCTable || tab == tabESCFlash || tab == tabCFMotors
                      || tab == tabExpertTools;
    if (!bars)
        return 0;
    return pnlBottom->height() + stbMain->height() + (tab == tabESCSetup ? pnlBottomButtons->height() : 0);
}

QSize TfrmTorvanSuiteMain::FrameBorder() const
{
    return frameGeometry().size() - geometry().size();
}

void TfrmTorvanSuiteMain::FollowFrame()
{
    if (!FShownOnce || FFollowFrameQueued || FrameBorder() == FFitBorder)
        return;
    // A window the user maximised or made full screen keeps its size.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    FFollowFrameQueued = true;
    QTimer::singleShot(0, this, [this] {
        FFollowFrameQueued = false;
        if (FrameBorder() != FFitBorder && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            CatchAbort([this] { FitWindowToPage(); });
    });
}

bool TfrmTorvanSuiteMain::event(QEvent* event)
{
    const bool done = QMainWindow::event(event);
    // The window manager's frame shows in the window's geometry: it moves
    // the window into its frame, or sizes it.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        FollowFrame();
        break;
    default:
        break;
    }
    return done;
}

QSize TfrmTorvanSuiteMain::ClientSizeForPage(const QSize& page)
{
    for (QScrollArea* scroll : FPageScrolls)
        if (scroll)
            scroll->setMinimumSize(page);
    // The layouts cache their sizes: let them ask again, now. Asked, not
    // applied: an applied layout would grow the window to a page area that
    // the fit may still cut down to the screen, and a window manager moves
    // a window that grows past the screen's edge.
    pgcMain->updateGeometry();
    pnlMain->updateGeometry();
    pnlMain->layout()->invalidate();
    layout()->invalidate();
    return minimumSizeHint();
}

// -- status text ------------------------------------------------------------------------

void TfrmTorvanSuiteMain::SetStatusText(const QString& msg)
{
    FLastResultMsg = msg;
    QString text = msg;
    text.replace(QLatin1Char('\n'), QLatin1Char(','));
    if (text.size() > StatusTextMax)
        text = text.left(StatusTextMax - 3) + QStringLiteral("...");
    lblStatusBar->setText(text);
    stbMain->setToolTip(msg);
}

// -- settings ---------------------------------------------------------------------------

void TfrmTorvanSuiteMain::ReadFormSettings()
{
    if (MainIni) {
        actExpertMode->setChecked(MainIni->ReadBool(SecGeneral, QStringLiteral("ExpertMode"), actExpertMode->isChecked()));
        actLogOn->setChecked(MainIni->ReadBool(SecLog, QStringLiteral("LogOn"), actLogOn->isChecked()));
        FAutoCheckForUpdates = MainIni->ReadInteger(SecUpdate, QStringLiteral("AutoCheckForUpdates"), FAutoCheckForUpdates);
        LastTimeCheckedUpdate =
            MainIni->ReadFloat(SecUpdate, QStringLiteral("LastTimeCheckedUpdate"), LastTimeCheckedUpdate.load());
        LastVersionChecked =
            MainIni->ReadInteger(SecUpdate, QStringLiteral("LastVersionChecked"), LastVersionChecked.load());
    }
    actCheckForUpdateEnabled->setChecked(FAutoCheckForUpdates > 0);
    SetLogOn(actLogOn->isChecked());
}

void TfrmTorvanSuiteMain::WriteFormSettings()
{
    if (!MainIni)
        return;
    MainIni->WriteBool(SecGeneral, QStringLiteral("ExpertMode"), actExpertMode->isChecked());
    MainIni->WriteBool(SecLog, QStringLiteral("LogOn"), actLogOn->isChecked());
    MainIni->WriteInteger(SecUpdate, QStringLiteral("AutoCheckForUpdates"), FAutoCheckForUpdates);
    MainIni->WriteFloat(SecUpdate, QStringLiteral("LastTimeCheckedUpdate"), LastTimeCheckedUpdate.load());
    MainIni->WriteInteger(SecUpdate, QStringLiteral("LastVersionChecked"), LastVersionChecked.load());
    MainIni->WriteStyle();
    if (!MainIni->UpdateFile())
        ShowError(MainIni->LastError());
}

void TfrmTorvanSuiteMain::SetLogOn(bool on)
{
    if (on) {
        EnableLog();
        LogClear();
        LogWriteHeader();
    } else {
        DisableLog();
        LogClear();
    }
    pgcMain->setTabVisible(tabLog, on);
    actLogOn->setChecked(LogEnabled());
}

// -- the automatic update check -----------------------------------------------------

void TfrmTorvanSuiteMain::TriggerCheckUpdates()
{
    if (FIsAutoCheckUpdateTriggert)
        return;
    FIsAutoCheckUpdateTriggert = true;
    if (FAutoCheckForUpdates < 1)
        return;
    // Whole days passed, not calendar days: 23 hours across midnight are none.
    const double span = std::abs(DateTimeToDays(QDateTime::currentDateTime()) - LastTimeCheckedUpdate.load());
    if (std::floor(span + 1e-9) < FAutoCheckForUpdates)
        return;
    FUpdateCancel = false;
    // The check writes LastTimeCheckedUpdate and LastVersionChecked (atomics)
    // and shows its dialogs through the GUI thread; the window only learns
    // that it ended, by a queued call.
    FUpdateThread = QThread::create([this] {
        using namespace std::chrono;
        const auto until = steady_clock::now() + milliseconds(UpdateCheckDelayMs);
        while (steady_clock::now() < until) {
            if (FUpdateCancel)
                return;
            std::this_thread::sleep_for(milliseconds(10));
        }
        qint64 serverTime = 0;
        CheckSeverAndUpdate(_AUTO_CHECK, serverTime, 0);
    });
    FUpdateThread->setObjectName(QStringLiteral("UpdateCheck"));
    connect(FUpdateThread, &QThread::finished, this, [this] {
        if (FUpdateThread) {
            FUpdateThread->deleteLater();
            FUpdateThread = nullptr;
        }
    }, Qt::QueuedConnection);
    FUpdateThread->start();
}

bool TfrmTorvanSuiteMain::UpdateCheckRunning() const
{
    return FUpdateThread && !FUpdateThread->isFinished();
}

void TfrmTorvanSuiteMain::StopUpdateCheck()
{
    QThread* thread = FUpdateThread;
    if (!thread)
        return;
    FUpdateThread = nullptr;
    FUpdateCancel = true;
    // The check may be waiting for the GUI thread (settings, its dialogs):
    // keep events flowing until it ends.
    while (!thread->wait(1))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    delete thread;
}
