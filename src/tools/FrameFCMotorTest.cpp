/*
 * Runs the motor test mode of the page. Switching on opens an MSP link, stores the current
 * outputs, fills the sliders and the telemetry grid and starts a timer that polls the flight
 * controller. A slider move is written into the shared interface object and goes out with the next
 * poll cycle, and the reply sets the sliders again. Stopping locks the input, waits for a running
 * cycle, writes the stored outputs back and only then disconnects. FActive, FStopping, FPollIsBusy
 * and FPollEnabled keep these paths apart, so check all four before changing the order of a step.
 */
#include "FrameFCMotorTest.h"

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "CursorHelper.h"
#include "FrameFCMotorControl.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "TorvanInterfaceManager.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

// The page polls the flight controller back to back while the motor test
// runs. A short timer gives those cycles (each one is three exchanges that
// wait for the flight controller anyway) while leaving the event loop room
// for the user's input between them.
const int TfraCFMotorTest::PollIntervalMs = 10;

namespace {

constexpr int TopHeight = 50;
constexpr int ButtonsHeight = 150;
constexpr int StatusHeight = 26;
constexpr int FirstSliderX = 15;
constexpr int TlmRowHeight = 18;
// Between the sliders and the telemetry grid beneath them.
constexpr int GridGap = 5;
constexpr int CaptionColumnWidth = 90;

// Counts 2 pixels per row on top of the row height, and 5 for the frame: two rows need 2 * 20 + 5
// = 45 pixels, six rows need 125.
int GridHeight(int rows)
{
    return rows * (TlmRowHeight + 2) + 5;
}

constexpr uint32_t ArgbGrey = 0xFF808080;
constexpr uint32_t ArgbRed = 0xFFFF0000;
constexpr uint32_t ArgbCoral = 0xFFFF7F50;

const QString CalibrateCaption = QStringLiteral("Calibrate ESCs");
const QString CalibrateOffCaption = QStringLiteral("(DSHOT/3D)");

// The caption has to agree with the number TlmText gives for the same id. An id without a case
// gives an empty caption.
QString TlmCaption(TTlmID id, bool realRpm)
{
    switch (id) {
    case tlmRPM: return realRpm ? QStringLiteral("RPM") : QStringLiteral("eRPM");
    case tlmIVP: return QStringLiteral("IVP (%)");
    case tlmTEMP: return QStringLiteral("Temp (C)");
    case tlmVOLT: return QStringLiteral("Volt (V)");
    case tlmCUR: return QStringLiteral("Amp (A)");
    case tlmCONS: return QStringLiteral("Used (mAh)");
    }
    return {};
}

// IVP, VOLT and CUR arrive in hundredths: a VOLT of 1680 is shown as 16.8 volts. The other values
// are shown as they come.
QString TlmText(TTlmID id, const TFC_ESC_Tlm& t)
{
    switch (id) {
    case tlmRPM: return QString::number(t.RPM);
    case tlmIVP: return Format(QStringLiteral("%f"), double(t.IVP) / 100);
    case tlmTEMP: return Format(QStringLiteral("%d"), int(t.TEMP));
    case tlmVOLT: return Format(QStringLiteral("%f"), double(t.VOLT) / 100);
    case tlmCUR: return Format(QStringLiteral("%f"), double(t.CUR) / 100);
    case tlmCONS: return Format(QStringLiteral("%d"), int(t.CONS));
    }
    return {};
}

// Creates the cell's item on first use; the table then owns it. Later calls touch the item only
// when the text differs, which spares repaints as the poll refills the grid many times a second.
void SetCellText(QTableWidget* grid, int row, int col, const QString& text)
{
    QTableWidgetItem* item = grid->item(row, col);
    if (!item) {
        grid->setItem(row, col, new QTableWidgetItem(text));
        return;
    }
    if (item->text() != text)
        item->setText(text);
}

QLabel* WarningLabel(QWidget* parent, const QString& html)
{
    auto* l = new QLabel(html, parent);
    l->setTextFormat(Qt::RichText);
    return l;
}

// Only ever counts up. RunTool compares it before and after a tool to find out whether the tool
// gave the warning.
int GMotorsNotRestoredWarnings = 0;

} // namespace

void WarnMotorsNotRestored()
{
    // Counted before the box opens, so the warning is on record even if showing it ends in an
    // exception.
    ++GMotorsNotRestoredWarnings;
    ShowWarning(ExpandEscapes(rsMotorsNotRestored));
}

int MotorsNotRestoredWarnings()
{
    return GMotorsNotRestoredWarnings;
}

TfraCFMotorTest::TfraCFMotorTest(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraCFMotorTest1"));

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    Label1 = new QLabel(QStringLiteral("Test Motors"), pnlTop);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont titleFont = Label1->font();
    titleFont.setPointSize(20);
    Label1->setFont(titleFont);
    (new QHBoxLayout(pnlTop))->addWidget(Label1);

    pnlMotors = new QWidget(this);
    pnlMotors->setObjectName(QStringLiteral("pnlMotors"));
    sgdTLM = new QTableWidget(pnlMotors);
    sgdTLM->setObjectName(QStringLiteral("sgdTLM"));
    sgdTLM->horizontalHeader()->hide();
    sgdTLM->verticalHeader()->hide();
    sgdTLM->verticalHeader()->setDefaultSectionSize(TlmRowHeight);
    sgdTLM->setShowGrid(true);
    sgdTLM->setRowCount(1);
    // The grid is for display only: no editing, no focus, no scroll bars, and mouse events pass
    // through it.
    sgdTLM->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdTLM->setFocusPolicy(Qt::NoFocus);
    sgdTLM->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdTLM->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgdTLM->setAttribute(Qt::WA_TransparentForMouseEvents);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto* buttonsLayout = new QVBoxLayout(pnlButtons);
    auto* buttonRow = new QHBoxLayout;
    // Each tool button starts disabled; EnableToolButtons decides which ones the connected flight
    // controller can use.
    auto button = [this, buttonRow](const char* name, const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, pnlButtons);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setEnabled(false);
        buttonRow->addWidget(b);
        return b;
    };
    btnCalibrateESC = button("btnCalibrateESC", CalibrateCaption, {});
    btnAltSpeedTest = button("btnAltSpeedTest", QStringLiteral("Alt Speed Test"), {});
    btnErpmNoiseTest = button("btnErpmNoiseTest", QStringLiteral("RPM NoiseTest"), QStringLiteral("RPM NoiseTest"));
    btnThroLinearityTest = button("btnThroLinearityTest", QStringLiteral("Thro Linearity Test"),
                                  QStringLiteral("Throttle/RPM Linearity Test"));
    buttonRow->addStretch();
    buttonsLayout->addLayout(buttonRow);
    lytWarningText = new QGridLayout;
    lytWarningText->setObjectName(QStringLiteral("lytWarningText"));
    lytWarningText->addWidget(WarningLabel(pnlButtons, QStringLiteral("<b>Motor Test Mode Notice:</b>")), 0, 0);
    lytWarningText->addWidget(
        WarningLabel(pnlButtons, QStringLiteral("Moving the sliders will cause the motors to <font color=\"red\">"
                                                "spin up.</font>")),
        1, 0);
    lytWarningText->addWidget(
        WarningLabel(pnlButtons, QStringLiteral("In order to prevent injury <font color=\"red\">remove ALL "
                                                "propellers</font> before using this feature.")),
        2, 0);
    cbxActivate = new QCheckBox(
        QStringLiteral("I understand the risks, propellors are removed - Enable motor control."), pnlButtons);
    cbxActivate->setObjectName(QStringLiteral("cbxActivate"));
    QFont boxFont = cbxActivate->font();
    boxFont.setPointSize(13);
    cbxActivate->setFont(boxFont);
    lytWarningText->addWidget(cbxActivate, 3, 0);
    buttonsLayout->addLayout(lytWarningText);
    // The handlers run inside CatchAbort because an exception must not travel through Qt's signal
    // delivery and event loop.
    connect(cbxActivate, &QCheckBox::toggled, this, [this] { CatchAbort([this] { cbxActivateChange(); }); });
    connect(btnCalibrateESC, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnCalibrateESCClick(); }); });
    connect(btnAltSpeedTest, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnAltSpeedTestClick(); }); });
    connect(btnErpmNoiseTest, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnRpmNoiseTestClick(); }); });
    connect(btnThroLinearityTest, &QPushButton::clicked, this,
            [this] { CatchAbort([this] { btnThroLinearityTestClick(); }); });

    pnlStatus = new QWidget(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    auto* statusLayout = new QHBoxLayout(pnlStatus);
    statusLayout->setContentsMargins(8, 2, 8, 2);
    lblStatus = new QLabel(QStringLiteral("no status"), pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblCycleTimeName = new QLabel(QStringLiteral("Cycle time:"), pnlStatus);
    lblCycleTimeName->setObjectName(QStringLiteral("lblCycleTimeName"));
    lblCycleTime = new QLabel(QStringLiteral("0"), pnlStatus);
    lblCycleTime->setObjectName(QStringLiteral("lblCycleTime"));
    lblCycleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCycleTime->setMinimumWidth(40);
    // MSP_STATUS reports the loop time in microseconds (125 at 8 kHz).
    lblCycleTimeMs = new QLabel(QStringLiteral("\u00B5s"), pnlStatus);
    lblCycleTimeMs->setObjectName(QStringLiteral("lblCycleTimeMs"));
    statusLayout->addWidget(lblStatus, 1);
    statusLayout->addWidget(lblCycleTimeName);
    statusLayout->addWidget(lblCycleTime);
    statusLayout->addWidget(lblCycleTimeMs);

    // This timer repeats until DisarmPollOffTimer stops it, so an event that finds the poll cycle
    // still busy gets another try at the next tick.
    FPollOffTimer = new QTimer(this);
    FPollOffTimer->setInterval(PollOffIntervalMs);
    connect(FPollOffTimer, &QTimer::timeout, this, [this] {
        // The event may re-arm or clear the timer: run a copy.
        const std::function<void()> event = FPollOffEvent;
        if (event)
            CatchAbort(event);
    });
    FPollTimer = new QTimer(this);
    FPollTimer->setInterval(PollIntervalMs);
    connect(FPollTimer, &QTimer::timeout, this, [this] { CatchAbort([this] { AppEventsIdle(); }); });

    // The sliders stand side by side with a gap of one pixel: the first at x = 15, the second at
    // 15 + 66 + 1 = 82. After the loop x is the right edge of the row and goes into the minimum
    // width.
    int x = FirstSliderX;
    for (int i = 1; i <= MasterSlider; ++i) {
        auto* c = new TfraMotorControl(pnlMotors);
        c->setObjectName(i == MasterSlider ? QStringLiteral("MasterControl")
                                           : QStringLiteral("MotorControl") + QString::number(i));
        c->move(x, 0);
        x += c->width() + 1;
        c->SetOnValueChange(
            [this](QObject* Sender, uint8_t MotorNum) { CatchAbort([&] { MotorControlChanged(Sender, MotorNum); }); });
        // Motor numbers start at 1, the array at 0.
        FMotorControls[size_t(i - 1)] = c;
    }
    sgdTLM->move(FirstSliderX, 0);
    // The sliders give up travel before the page asks for more room than the
    // window's other pages: the tallest grid (six rows) under the shortest
    // sliders.
    setMinimumSize(x + CaptionColumnWidth + 20,
                   TopHeight + TfraMotorControl::MinFrameHeight + GridGap + GridHeight(6) + ButtonsHeight
                       + StatusHeight);
    // Has to come after the loop above, as it walks through all the slider frames.
    BuildTelemetryGrid();
}

TfraCFMotorTest::~TfraCFMotorTest() = default;

// -- entry points of the main window -----------------------------------------------------

void TfraCFMotorTest::Init(TTorvanInterfaceManager* ifm)
{
    // Both pointers are borrowed. Without a manager the page has no flight controller either, and
    // the grid and sliders below are built in their disconnected form.
    Fifm = ifm;
    FCFIntf = ifm ? ifm->CfIntf() : nullptr;
    BuildTelemetryGrid();
}

// Goes through the whole stop even when the mode is off. No outputs are written then, as
// DeActivate restores them only while FActive is set.
void TfraCFMotorTest::ExitFrame()
{
    DeActivate(this);
}

void TfraCFMotorTest::Detach()
{
    // FStopping covers a stop that is still waiting for a poll cycle. Its timer is disarmed first,
    // or it would fire after the interface pointers are gone.
    if (FActive || FStopping) {
        DisarmPollOffTimer();
        // Synchronous unless a poll cycle is still running below us; then
        // the outputs cannot be sent any more, and the user must know.
        if (!FPollIsBusy)
            CatchAbort([this] { DeActivate(this); });
        // A stop that ran has cleared FActive. If it is still set, a cycle was running and the
        // stored outputs were not sent.
        if (FActive)
            CatchAbort([] { WarnMotorsNotRestored(); });
    }
    RemovePoll();
    DisarmPollOffTimer();
    FPollEnabled = false;
    FActive = false;
    // Cleared last, since the stop above still needs them. A poll cycle running below finds
    // FCFIntf null when it ends, which is why its clean-up tests the pointer.
    Fifm = nullptr;
    FCFIntf = nullptr;
}

// -- switching motor test mode ------------------------------------------------------------

void TfraCFMotorTest::Activate(QObject* Sender)
{
    // Switching on twice would replace the stored outputs with the values of the running test.
    if (FActive)
        return;
    try {
        SwitchOn(Sender);
    } catch (...) {
        // Half switched on: back off (the outputs too, if they were stored)
        // and give the window back; the abort then goes on its way.
        CatchAbort([this, Sender] { DeActivate(Sender); });
        // DeActivate enables the window at its end but can leave before that, when it waits for a
        // cycle or an exception passes.
        if (Fifm)
            CatchAbort([this] { Fifm->EnableControls(true); });
        throw;
    }
}

// Sets FActive only after the link is up, the motors are reported stopped, the outputs are stored
// and at least one slider could be enabled. Every other outcome leaves it false and ends in
// DeActivate, which then tidies up without writing outputs.
void TfraCFMotorTest::SwitchOn(QObject* Sender)
{
    FMotorValuesUpdating = false;
    FNotRestoredTold = false;
    FCycleTime = 0;
    if (FCFIntf) {
        // Gives the normal cursor back when the block is left, also by an exception from one of
        // the exchanges.
        struct TCursorBack {
            ~TCursorBack() { SetDefaultCursor(); }
        } cursorBack;
        if (FCFIntf->BLEselected())
            ShowWarning(ExpandEscapes(rsMotorsBLESlow));
        SetBusyCursor();
        if (Fifm)
            Fifm->EnableControls(false);
        if (FCFIntf->InterfaceConnected())
            FCFIntf->DisconnectInterface(true);
        if (!(FCFIntf->ConnectInterfaceMSP(true) && FCFIntf->cmd_MSP_3D())) {
            // Reached when either call failed. The message appears only if the link itself is up,
            // that is, when the flight controller did not answer the 3D request as expected.
            if (FCFIntf->InterfaceConnectedMSP()) {
                ShowError(FormatEsc(rsMotorsInitFailed, FCFIntf->VariantName(), FCFIntf->FCVersionStr()));
                FCFIntf->DisconnectInterface(false);
            }
        } else {
            FCFIntf->cmd_MSP_ADVANCED_CONFIG();
            bool stopped = false;
            // Both are needed: the query has to succeed and the answer has to be that the motors
            // stand still. Otherwise the values stored next could be those of turning motors.
            if (FCFIntf->cmd_MSP_CheckMotorStopped(stopped, true) && stopped) {
                // The order matters. The outputs are stored before anything can change them, the
                // grid gives the sliders their range, and the values need that range. Enabling
                // comes last because the grid disables every slider, and so does a value below the
                // minimum command.
                GetInitialMotorValues();
                BuildTelemetryGrid();
                UpdateMotorControls();
                MotorControl(MasterSlider)->ValueToControls(FInitialMotorAvgValue);
                if (EnableMotorControls() == 0)
                    ShowWarning(FormatEsc(rsMotorsNoOutputs, FCFIntf->VariantName(), FCFIntf->FCVersionStr()));
                else
                    FActive = true;
            }
        }
    }
    SetDefaultCursor();
    if (FActive) {
        EnableToolButtons();
        FPollEnabled = true;
        InstallPoll();
        if (Fifm) {
            Fifm->EnableControls(true);
            Fifm->UpdateInterfaceConnectionState();
        }
    } else {
        // The mode did not come on. FActive is false here, so this stop disconnects and resets the
        // page but restores no outputs.
        DisableToolButtons();
        DeActivate(Sender);
    }
}

// Loads the stored values into the interface object and sends them. True means the exchange
// succeeded; without an MSP link nothing is sent and the result is false, which makes the caller
// warn the user.
bool TfraCFMotorTest::RestoreStoredMotors()
{
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return false;
    FCFIntf->SetMotors(FStoredMotors);
    return FCFIntf->cmd_MSP_SET_MOTOR();
}

// Can run in two rounds. Called during a poll cycle, it only locks the controls, stops the poll
// timer and arms a retry, and FActive and FStopping stay set. The retry starts from the top and
// does the restore, the disconnect and the reset of the page.
void TfraCFMotorTest::DeActivate(QObject* Sender)
{
    // Declared first, so it runs after the restore below: whatever passes
    // through here, the mode ends with it (unless it waits for a cycle).
    struct TModeOff {
        TfraCFMotorTest* Page;
        bool Pending = true;
        ~TModeOff()
        {
            if (!Pending)
                return;
            Page->FActive = false;
            Page->FStopping = false;
        }
    } modeOff{this};
    // The outputs go back to where they were before anything disconnects,
    // on every way out of here; when they cannot, the user must know.
    struct TRestoreOutputs {
        TfraCFMotorTest* Page;
        bool Pending;
        // Called by hand at the right moment below, and by the destructor if an exception comes
        // first. Pending is cleared at the start, so the outputs are sent once at most.
        void Run()
        {
            if (!Pending)
                return;
            Pending = false;
            bool restored = false;
            CatchAbort([&] { restored = Page->RestoreStoredMotors(); });
            Page->FStopRestored = restored;
            // A tool that saw the line go has told the user already.
            if (!restored && !Page->FNotRestoredTold)
                CatchAbort([] { WarnMotorsNotRestored(); });
            Page->FNotRestoredTold = false;
        }
        ~TRestoreOutputs() { Run(); }
    } restore{this, FActive};

    // First, so that nothing clicked or moved while the stop waits for a
    // running poll cycle can drive the outputs or take the stop's place.
    FStopping = true;
    DisableToolButtons();
    DisableMotorControls();
    RemovePoll();
    FPollEnabled = false;
    SetBusyCursor();
    if (Fifm)
        Fifm->EnableControls(false);
    if (FPollIsBusy) {
        // Not inside a poll cycle: once it has ended, from the top again.
        restore.Pending = false;
        // Neither guard may act in this round: FActive has to stay true, because the retry reads
        // it to know that outputs must be restored.
        modeOff.Pending = false;
        ArmPollOffTimer([this, Sender] { DeActivate(Sender); });
        return;
    }
    // The timer repeats, so without this it would start the whole stop again.
    DisarmPollOffTimer();
    restore.Run();

    if (FCFIntf) {
        CatchAbort([this] {
            // The loop below waits at most 50 times 100 ms, about 5 seconds, for the link to
            // close.
            FCFIntf->DisconnectInterface(true);
            // Bounded: a link that never leaves pass-through must not hang the window.
            for (int i = 0; i < 50 && FCFIntf->InterfaceConnected(); ++i)
                SleepMs(100);
        });
    }
    DisableMotorControls();
    // Cleared here already, so that the calls below find the mode ended.
    FActive = false;
    FStopping = false;
    BuildTelemetryGrid();
    SetActivateChecked(false);
    SetStatus(QStringLiteral("FC disconnected"), ArgbGrey);
    DisableToolButtons();
    SetDefaultCursor();
    if (Fifm) {
        Fifm->EnableControls(true);
        Fifm->UpdateInterfaceConnectionState();
    }
}

// Keeps the outputs for the later restore and works out the start value of the master slider: the
// average over the active motors, rounded down. Outputs of 1000, 1000, 1001 and 1002 give 4003 / 4
// = 1000. With no active motor it is 0.
bool TfraCFMotorTest::GetInitialMotorValues()
{
    FStoredMotors = FCFIntf->GetMotors();
    int sum = 0;
    int count = 0;
    for (int motor = 1; motor <= MotorSliders; ++motor)
        if (FCFIntf->IsMotorActive(motor)) {
            sum += FCFIntf->GetMotor(motor);
            ++count;
        }
    FInitialMotorAvgValue = count ? sum / count : 0;
    return true;
}

void TfraCFMotorTest::cbxActivateChange()
{
    // On every way out, also an abort: the box shows whether the mode really
    // is on, and can be used again.
    struct TBoxBack {
        TfraCFMotorTest* Page;
        ~TBoxBack()
        {
            // If the user clears the box while a poll cycle runs, the stop has to wait and FActive
            // is still set. The box is then ticked again until the postponed stop clears it.
            Page->SetActivateChecked(Page->FActive);
            Page->cbxActivate->setEnabled(true);
        }
    } boxBack{this};
    cbxActivate->setEnabled(false);
    if (cbxActivate->isChecked())
        Activate(cbxActivate);
    else
        DeActivate(cbxActivate);
}

// The blocker keeps the toggled signal from reaching cbxActivateChange, which would switch the
// mode on or off again.
void TfraCFMotorTest::SetActivateChecked(bool Checked)
{
    const QSignalBlocker detached(cbxActivate);
    cbxActivate->setChecked(Checked);
}

// Needs a valid FCFIntf. Without 3D, a DShot setup with telemetry gets the speed, noise and
// linearity tests, and one without DShot gets the speed test and calibration. With 3D only the
// speed test remains.
void TfraCFMotorTest::EnableToolButtons()
{
    const bool is3D = FCFIntf->IsFeature3D();
    const bool dshot = FCFIntf->IsDShot();
    btnAltSpeedTest->setEnabled(true);
    const bool dshotTests = !is3D && dshot && FCFIntf->useDshotTelemetry();
    btnThroLinearityTest->setEnabled(dshotTests);
    btnErpmNoiseTest->setEnabled(dshotTests);
    const bool calibrate = !is3D && !dshot;
    btnCalibrateESC->setEnabled(calibrate);
    btnCalibrateESC->setText(calibrate ? CalibrateCaption : CalibrateOffCaption);
}

void TfraCFMotorTest::DisableToolButtons()
{
    btnCalibrateESC->setText(CalibrateCaption);
    btnCalibrateESC->setEnabled(false);
    btnAltSpeedTest->setEnabled(false);
    btnErpmNoiseTest->setEnabled(false);
    btnThroLinearityTest->setEnabled(false);
}

// -- the poll ---------------------------------------------------------------------------------

void TfraCFMotorTest::InstallPoll()
{
    FPollTimer->start();
}

void TfraCFMotorTest::RemovePoll()
{
    FPollTimer->stop();
}

bool TfraCFMotorTest::PollInstalled() const
{
    return FPollTimer->isActive();
}

// True while a stop or a tool click waits for the running poll cycle to end.
bool TfraCFMotorTest::PollOffTimerArmed() const
{
    return FPollOffTimer->isActive();
}

// There is one slot only: a new event replaces the waiting one. A stop may thus push out a
// postponed tool click; the reverse cannot happen, as DeferWhilePolling drops clicks while
// FStopping is set.
void TfraCFMotorTest::ArmPollOffTimer(std::function<void()> Event)
{
    FPollOffEvent = std::move(Event);
    FPollOffTimer->start();
}

void TfraCFMotorTest::DisarmPollOffTimer()
{
    FPollOffTimer->stop();
    FPollOffEvent = nullptr;
}

// Runs on every poll tick, so palette and text are set only when they differ.
void TfraCFMotorTest::SetStatus(const QString& Text, uint32_t Argb)
{
    if (FStatusArgb != Argb) {
        FStatusArgb = Argb;
        QPalette pal = lblStatus->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(Argb));
        lblStatus->setPalette(pal);
    }
    if (lblStatus->text() != Text)
        lblStatus->setText(Text);
}

void TfraCFMotorTest::AppEventsIdle()
{
    if (FPollEnabled)
        PollFlightController();
    QString text;
    // Starts from the colour now shown; the branches that name no colour keep it.
    uint32_t argb = FStatusArgb;
    // Tested after the poll, since the cycle may just have ended the mode and closed the link.
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP()) {
        text = QStringLiteral("FC disconnected");
    } else {
        if (FCFIntf->IsArmed()) {
            text = QStringLiteral("ARMED - Controls disabled");
            argb = ArgbRed;
        } else if (FActive) {
            text = QStringLiteral("Controls enabled");
            argb = ArgbCoral;
        } else {
            text = QStringLiteral("Controls disabled");
        }
        if (FCFIntf->IsFeature3D())
            text = QStringLiteral("3D mode - ") + text;
        // A running average in which the newest value weighs half; 0 means no value yet. Readings
        // of 125, 135 and 140 give 125, then 130, then 135.
        FCycleTime = FCycleTime == 0 ? FCFIntf->CycleTime() : uint16_t((FCycleTime + FCFIntf->CycleTime()) >> 1);
        const QString cycle = QString::number(FCycleTime);
        if (lblCycleTime->text() != cycle)
            lblCycleTime->setText(cycle);
    }
    SetStatus(text, argb);
}

void TfraCFMotorTest::PollFlightController()
{
    // Called by the timer and directly by a slider move, so a call can arrive while a cycle is
    // waiting for its reply. Such a call returns at once.
    if (!FActive || FPollIsBusy || FStopping)
        return;
    FPollIsBusy = true;
    // Polls are logged at the highest log level only.
    const bool suspendLog = LogLevel <= 3;
    // The decision is kept in suspendLog, so suspend and resume stay paired even if the log level
    // changes during the cycle.
    if (suspendLog)
        LogSuspend();
    struct TCycleEnd {
        TfraCFMotorTest* Page;
        bool SuspendLog;
        ~TCycleEnd()
        {
            Page->FPollIsBusy = false;
            if (Page->FCFIntf)
                Page->FCFIntf->SetHideComErrors(false);
            if (SuspendLog)
                LogResume();
        }
    } cycleEnd{this, suspendLog};

    bool success = false;
    // An exception is a failed exchange too: the cycle ends here and the
    // safety stop follows, or the next tick would poll on as if nothing were.
    const bool finished = CatchAbort([&] {
        if (FCFIntf && FCFIntf->InterfaceConnectedMSP()) {
            FCFIntf->SetHideComErrors(true);
            if (FRequestSetMotors) {
                // Cleared before sending: a slider moved during the exchange sets it again, and
                // the next cycle sends the newer value.
                FRequestSetMotors = false;
                success = FCFIntf->cmd_MSP_SET_MOTOR() && FCFIntf->cmd_MSP_MOTOR();
            } else {
                // An armed flight controller makes success false, just like a failed exchange, and
                // so leads to the stop below.
                success = FCFIntf->cmd_MSP_STATUS() && !FCFIntf->IsArmed() && FCFIntf->cmd_MSP_MOTOR();
                // Telemetry is optional. The second request is tried only if the first fails, and
                // if both fail the cycle still counts as good.
                if (success && (FCFIntf->cmd_MSP_MOTOR_TELEMETRY() || FCFIntf->cmd_MSP_ESC_SENSOR_DATA()))
                    FillTelemetryGrid();
            }
            if (success) {
                // The flight controller answers again: a loss from now on is a new one.
                FNotRestoredTold = false;
                UpdateMotorControls();
            }
        }
    });
    // Also taken when there was no MSP link, as success then keeps its starting value.
    if (!finished || !success) {
        // The safety stop: an armed flight controller or a failed exchange.
        FPollEnabled = false;
        // The guard would clear this only on leaving the function, and DeActivate would take the
        // cycle for a running one and postpone the stop.
        FPollIsBusy = false;
        DeActivate(this);
    }
}

// -- sliders ---------------------------------------------------------------------------------

void TfraCFMotorTest::MotorControlChanged(QObject* /*Sender*/, uint8_t MotorNum)
{
    // The stop waits for the running cycle: no new value may go out before it.
    if (FMotorValuesUpdating || FStopping)
        return;
    // Keeps a slider change raised while the values are being written from starting a second pass.
    FMotorValuesUpdating = true;
    if (FActive && FCFIntf) {
        if (MotorNum == MasterSlider) {
            FCFIntf->SetMotorsAllActive(uint16_t(MotorControl(MasterSlider)->ValuePPM()));
        } else {
            // Puts all active motors at the minimum command first, then writes each active slider.
            // With a minimum of 1000 and only slider 2 at 1200, motor 2 gets 1200 and the rest
            // 1000.
            FCFIntf->SetMotorsAllActive(FCFIntf->Mincommand());
            for (int motor = 1; motor <= MotorSliders; ++motor)
                if (MotorControl(motor)->Active())
                    FCFIntf->SetMotor(motor, uint16_t(MotorControl(motor)->ValuePPM()));
        }
        FRequestSetMotors = true;
    }
    FMotorValuesUpdating = false;
    // Sends the new value now instead of at the next tick. If a cycle is running this returns at
    // once, and FRequestSetMotors makes a later cycle send it.
    PollFlightController();
}

// Leaves out the master slider, which stays where the user put it. FCFIntf must not be null.
void TfraCFMotorTest::UpdateMotorControls()
{
    for (int motor = 1; motor <= MotorSliders; ++motor)
        MotorControl(motor)->ValueToControls(FCFIntf->GetMotor(motor));
}

// Returns how many sliders were enabled, which is 0 also when the flight controller is armed;
// SwitchOn takes 0 as a failed start. The master is usable as soon as one motor is.
int TfraCFMotorTest::EnableMotorControls()
{
    const bool armed = FCFIntf->IsArmed();
    int count = 0;
    for (int motor = 1; motor <= MotorSliders; ++motor) {
        const bool on = FCFIntf->IsMotorActive(motor) && !armed;
        MotorControl(motor)->setEnabled(on);
        count += on ? 1 : 0;
    }
    MotorControl(MasterSlider)->setEnabled(!armed && count >= 1);
    return count;
}

// Disables whole frames, and the track bars with them. Which motors count as active is a separate
// flag and stays as it was.
void TfraCFMotorTest::DisableMotorControls()
{
    for (TfraMotorControl* c : FMotorControls)
        c->setEnabled(false);
}

// -- telemetry grid ------------------------------------------------------------------------------

void TfraCFMotorTest::BuildTelemetryGrid()
{
    sgdTLM->clear();
    sgdTLM->setColumnCount(0);
    sgdTLM->setRowCount(0);
    // Holds the telemetry id of each grid row; FillTelemetryGrid relies on it matching the rows
    // built here.
    FTLMRowIds.clear();
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP()) {
        for (int i = 1; i <= MasterSlider; ++i) {
            TfraMotorControl* c = MotorControl(i);
            c->setEnabled(false);
            c->show();
            c->Init(uint8_t(i), 0, 2000);
            c->ValueToControls(-1);
            // The master is left out because SetActive also disables the track bar itself, and no
            // later call would enable the master's again.
            if (i <= MotorSliders)
                c->SetActive(false);
        }
        sgdTLM->hide();
        FrameResize();
        update();
        return;
    }
    sgdTLM->setVisible(FCFIntf->useDshotTelemetry() || FCFIntf->useESCSensor());
    sgdTLM->setColumnCount(1);
    sgdTLM->setColumnWidth(0, CaptionColumnWidth);
    int width = CaptionColumnWidth + 2;
    for (int i = 1; i <= MasterSlider; ++i) {
        TfraMotorControl* c = MotorControl(i);
        // The sliders stay disabled after a rebuild until EnableMotorControls is called.
        c->setEnabled(false);
        if (i <= MotorSliders) {
            const bool shown = i <= FCFIntf->MaxValidESCNum();
            c->setVisible(shown);
            c->SetActive(FCFIntf->IsMotorActive(i));
            if (shown) {
                // One column per shown motor beneath its slider; the captions last.
                sgdTLM->setColumnCount(sgdTLM->columnCount() + 1);
                // The column just added becomes the caption column, and the one before it takes
                // the slider's width. Four shown motors end with columns 0 to 3 for the motors and
                // 4 for the captions.
                sgdTLM->setColumnWidth(sgdTLM->columnCount() - 2, c->width());
                sgdTLM->setColumnWidth(sgdTLM->columnCount() - 1, CaptionColumnWidth);
                width += c->width() + 2;
            }
        }
        // Must come before the value: the track bar position is counted from the minimum command
        // set here.
        c->Init(uint8_t(i), FCFIntf->Mincommand(), FCFIntf->Maxthrottle());
        if (i <= MotorSliders)
            c->ValueToControls(FCFIntf->GetMotor(i));
    }
    // Asks whether the grid would show once the page does, so the rows are built even while the
    // page itself is hidden.
    if (sgdTLM->isVisibleTo(this)) {
        const bool dshot = FCFIntf->useDshotTelemetry();
        const bool sensor = FCFIntf->useESCSensor();
        // The grid is shown only with at least one source, so the last branch means the ESC sensor
        // alone.
        if (dshot && sensor)
            FTLMRowIds = {tlmRPM, tlmIVP, tlmTEMP, tlmVOLT, tlmCUR, tlmCONS};
        else if (dshot)
            FTLMRowIds = {tlmRPM, tlmIVP};
        else
            FTLMRowIds = {tlmRPM, tlmTEMP};
        sgdTLM->setRowCount(int(FTLMRowIds.size()));
        const int captionCol = sgdTLM->columnCount() - 1;
        for (int r = 0; r < int(FTLMRowIds.size()); ++r) {
            sgdTLM->setRowHeight(r, TlmRowHeight);
            SetCellText(sgdTLM, r, captionCol, TlmCaption(FTLMRowIds[size_t(r)], FCFIntf->useRealRPMTelemetry()));
        }
        const int height = GridHeight(int(FTLMRowIds.size()));
        sgdTLM->setGeometry(FirstSliderX, pnlMotors->height() - height, width + 50, height);
    }
    // Has to follow the grid's new height, from which the room for the sliders is worked out.
    FrameResize();
    update();
}

void TfraCFMotorTest::FillTelemetryGrid()
{
    const TFC_ESC_TLM_DATA tlm = FCFIntf->GetESCTlmData();
    // Only the shown motors have a column; the captions follow them.
    const int shown = qMax(0, sgdTLM->columnCount() - 1);
    // Limited by both the motor count and the columns: 8 motors with 4 shown columns fill 4. The
    // telemetry is indexed by motor number from 1, the columns from 0.
    const int last = qMin(int(FCFIntf->MotorCount()), shown);
    for (int r = 0; r < int(FTLMRowIds.size()); ++r)
        for (int m = 1; m <= last; ++m)
            SetCellText(sgdTLM, r, m - 1, TlmText(FTLMRowIds[size_t(r)], tlm[m]));
}

void TfraCFMotorTest::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FrameResize();
}

void TfraCFMotorTest::FrameResize()
{
    const int w = width();
    pnlTop->setGeometry(0, 0, w, TopHeight);
    const int motorsHeight = qMax(0, height() - (TopHeight + ButtonsHeight + StatusHeight));
    pnlMotors->setGeometry(0, TopHeight, w, motorsHeight);
    pnlButtons->setGeometry(0, TopHeight + motorsHeight, w, ButtonsHeight);
    pnlStatus->setGeometry(0, TopHeight + motorsHeight + ButtonsHeight, w, StatusHeight);
    // Keeps the grid at the bottom edge of the panel when the height changes.
    sgdTLM->move(FirstSliderX, motorsHeight - sgdTLM->height());
    // The sliders take what the grid leaves, up to their designed height.
    const int grid = sgdTLM->isVisibleTo(this) ? sgdTLM->height() + GridGap : 0;
    // With a page height of 600 the panel gets 600 - 226 = 374. Six telemetry rows take 125 + 5,
    // which leaves 244 for the sliders; without a grid they stop at 270.
    const int sliders =
        qBound(TfraMotorControl::MinFrameHeight, motorsHeight - grid, TfraMotorControl::FrameHeight);
    for (TfraMotorControl* c : FMotorControls)
        if (c)
            c->resize(c->width(), sliders);
}

// -- the tool buttons --------------------------------------------------------------------------------

bool TfraCFMotorTest::DeferWhilePolling(void (TfraCFMotorTest::*Handler)())
{
    // True tells the handler to return without running its tool. During a stop the click is
    // dropped, not postponed.
    if (FStopping)
        return true;
    // Keeps the timer from starting another cycle while the click waits for the present one.
    FPollEnabled = false;
    if (FPollIsBusy) {
        // Calls the handler again from its start, so it checks once more that the mode is on. With
        // the cycle over, that call passes through here and stops the poll timer.
        ArmPollOffTimer([this, Handler] { (this->*Handler)(); });
        return true;
    }
    DisarmPollOffTimer();
    RemovePoll();
    return false;
}

void TfraCFMotorTest::ResumePolling()
{
    // A tool may return after the mode has ended or while a stop waits; polling must not start
    // again then.
    if (!FActive || FStopping)
        return;
    InstallPoll();
    FPollEnabled = true;
}

TfraCFMotorTest::TResumePollingGuard::~TResumePollingGuard()
{
    FPage.ResumePolling();
}

void TfraCFMotorTest::btnAltSpeedTestClick()
{
    // DeferWhilePolling comes last because it changes the poll state, which must not happen when
    // the mode is off.
    if (!FActive || FStopping || DeferWhilePolling(&TfraCFMotorTest::btnAltSpeedTestClick))
        return;
    // Created only once the tool really runs: a postponed click must leave polling off. Its
    // destructor resumes polling even if the tool throws.
    TResumePollingGuard resume(*this);
    RunTool(RunAltSpeedTest);
}

void TfraCFMotorTest::btnRpmNoiseTestClick()
{
    if (!FActive || FStopping || DeferWhilePolling(&TfraCFMotorTest::btnRpmNoiseTestClick))
        return;
    TResumePollingGuard resume(*this);
    RunTool(RunRpmNoiseTest);
}

void TfraCFMotorTest::btnThroLinearityTestClick()
{
    if (!FActive || FStopping || DeferWhilePolling(&TfraCFMotorTest::btnThroLinearityTestClick))
        return;
    TResumePollingGuard resume(*this);
    RunTool(RunThroLinearityTest);
}

void TfraCFMotorTest::RunTool(const std::function<int(TFlightCtrlIntf*)>& Tool)
{
    if (!Tool)
        return;
    // Also when an exception passes: what the tool said stays said.
    struct TNoteTold {
        TfraCFMotorTest* Page;
        int Before = MotorsNotRestoredWarnings();
        ~TNoteTold()
        {
            // Makes the next stop skip its own warning, so the user is not told twice; a good poll
            // cycle clears the flag again.
            if (MotorsNotRestoredWarnings() != Before)
                Page->FNotRestoredTold = true;
        }
    } noteTold{this};
    Tool(FCFIntf);
}
