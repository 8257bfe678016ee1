/*
 * Runs motor tests as a chain of timed steps on the event loop and puts the motors back to their
 * stored outputs when a run ends. InitGate checks the link and stores those outputs, BeginRun
 * locks the controls, and Next, Wait and Countdown name the step to follow. A step that names
 * none, or aborts, ends the run through EndRun and Cleanup. Time comes from a replaceable clock,
 * either real timers or one that jumps from call to call. Named setting sets, chart printing and
 * data export work around the runs.
 */
#include "MotorTestDialog.h"

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "FormModalDlg.h"
#include "FrameFCMotorTest.h"
#include "IniFile.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TorvanSConst.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

namespace {

// The countdown label is refreshed this often.
constexpr qint64 CountdownTickMs = 100;

// Null means the program's own clock. It is not owned: whoever sets it keeps it alive as long as a
// frame uses it.
TTestClock* GClock = nullptr;

TProgramTestClock& ProgramClock()
{
    static TProgramTestClock clock;
    return clock;
}

// Swallows tool tips while hints are off.
class THintFilter : public QObject {
public:
    // Installed on the application, so it sees the events of each widget; returning true stops
    // just the tool tips and lets the rest pass.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

// Doubles as the state: it is set exactly while hints are off.
THintFilter* GHintFilter = nullptr;

} // namespace

// Passes application events to the frame's RunKeyEvent. It is an object of its own so that it can
// be installed only while a run is active or a key from it is still held down; see
// UpdateKeyFilter.
class TRunKeyFilter : public QObject {
public:
    explicit TRunKeyFilter(TfraMotorTestDialog* frame)
        : FFrame(frame)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override { return FFrame->RunKeyEvent(watched, event); }

private:
    TfraMotorTestDialog* FFrame;
};

// -- clocks -------------------------------------------------------------------------

TProgramTestClock::~TProgramTestClock()
{
    // The timers' callbacks use this clock, so none may be left to fire after it is gone.
    for (auto& [id, timer] : FTimers)
        delete timer;
}

qint64 TProgramTestClock::Now()
{
    return MsSinceStart();
}

// Each call gets its own one-shot timer, kept in FTimers under its id until it fires or is
// cancelled.
int TProgramTestClock::CallAt(qint64 at, std::function<void()> fn)
{
    const int id = FNextId++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
        auto it = FTimers.find(id);
        if (it == FTimers.end())
            return;
        // The entry leaves the map before fn runs, so fn may schedule new calls or cancel its own
        // id without harm. The timer is still emitting its signal here, hence deleteLater instead
        // of delete.
        it->second->deleteLater();
        FTimers.erase(it);
        fn();
    });
    FTimers[id] = timer;
    // A time already past fires as soon as the event loop runs. The upper bound of 86,400,000 ms
    // keeps the value within an int.
    timer->start(int(qBound(qint64(0), at - Now(), qint64(24 * 3600 * 1000))));
    return id;
}

void TProgramTestClock::Cancel(int id)
{
    // An id that has fired or was never given is ignored, so callers need not check first.
    auto it = FTimers.find(id);
    if (it == FTimers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    FTimers.erase(it);
}

TManualTestClock::TManualTestClock()
    : FPump(new QTimer)
{
    // A zero interval brings one Pump per turn of the event loop: test time passes without real
    // waiting, yet the widgets still get their events between two calls.
    FPump->setSingleShot(true);
    FPump->setInterval(0);
    QObject::connect(FPump, &QTimer::timeout, FPump, [this] { Pump(); });
}

TManualTestClock::~TManualTestClock()
{
    delete FPump;
}

int TManualTestClock::CallAt(qint64 at, std::function<void()> fn)
{
    const int id = FNextId++;
    FCalls[id] = TCall{at, std::move(fn)};
    // Even a call that is due already waits for the pump; it never runs inside CallAt.
    FPump->start();
    return id;
}

void TManualTestClock::Cancel(int id)
{
    FCalls.erase(id);
}

void TManualTestClock::Pump()
{
    if (FCalls.empty())
        return;
    // The earliest call; the clock jumps to its time.
    auto next = FCalls.begin();
    for (auto it = FCalls.begin(); it != FCalls.end(); ++it)
        if (it->second.At < next->second.At)
            next = it;
    const int id = next->first;
    // The clock never runs backwards: with FNow at 500, a call meant for 300 runs with the clock
    // still at 500.
    FNow = qMax(FNow, next->second.At);
    // The hook may cancel the call (or free its owner).
    if (FOnCall)
        FOnCall(FNow);
    // Searched again by id, because the iterator found above is invalid if the hook erased its
    // entry. When the call is gone, the remaining ones still need the pump started.
    auto it = FCalls.find(id);
    if (it == FCalls.end()) {
        if (!FCalls.empty())
            FPump->start();
        return;
    }
    // The call is moved out of the map and the pump restarted before it runs, so the function may
    // add or cancel calls without destroying itself while it executes.
    TCall call = std::move(it->second);
    FCalls.erase(it);
    if (!FCalls.empty())
        FPump->start();
    call.Fn();
}

// Takes effect for frames created afterwards, since a frame picks up its clock in the constructor.
// Null brings back the program clock.
void SetTestDialogClock(TTestClock* clock)
{
    GClock = clock;
}

TTestClock* TestDialogClock()
{
    return GClock ? GClock : &ProgramClock();
}

void SetApplicationHints(bool on)
{
    if (!qApp)
        return;
    // Each branch tests the pointer too, so asking twice for the same state neither installs a
    // second filter nor deletes one twice.
    if (on && GHintFilter) {
        qApp->removeEventFilter(GHintFilter);
        delete GHintFilter;
        GHintFilter = nullptr;
    } else if (!on && !GHintFilter) {
        GHintFilter = new THintFilter;
        qApp->installEventFilter(GHintFilter);
    }
}

bool ApplicationHints()
{
    return GHintFilter == nullptr;
}

// -- the frame ----------------------------------------------------------------------

TfraMotorTestDialog::TfraMotorTestDialog(TMotorChoice choice, TStopSignal stopSignal, QWidget* owner)
    : QFrame(owner)
    , FMotorChoice(choice)
    , FStopSignal(stopSignal)
    , FClock(TestDialogClock())
{
    // Wraps a handler for connect, so that an abort raised in it is caught here and does not
    // travel out through Qt's event loop.
    auto entry = [this](auto handler) { return [this, handler] { CatchAbort([&] { (this->*handler)(); }); }; };

    sedWaitStart = new QDoubleSpinBox(this);
    sedWaitStart->setObjectName(QStringLiteral("sedWaitStart"));
    sedWaitStart->setDecimals(0);
    sedWaitStart->setRange(0, 100);
    sedWaitStart->setSingleStep(1);
    sedWaitStart->setValue(2);
    sedWaitStart->setToolTip(rsTestWaitStartHint);
    // Connected after the value is set: the handler writes to lblStartDelayLeft, which is created
    // further down.
    connect(sedWaitStart, &QDoubleSpinBox::valueChanged, this, entry(&TfraMotorTestDialog::sedWaitStartChange));

    grbMotors = new QGroupBox(QStringLiteral("Apply to Motors"), this);
    grbMotors->setObjectName(QStringLiteral("grbMotors"));
    auto* motorLayout = new QHBoxLayout(grbMotors);
    for (int n = 1; n <= FCMaxMotors; ++n) {
        auto* box = new QCheckBox(grbMotors);
        box->setObjectName(QStringLiteral("cbxMotor%1").arg(n));
        box->setToolTip(Format(choice == mcSingle ? rsTestMotorHintSingle : rsTestMotorHintMulti, n));
        auto* number = new QLabel(QString::number(n), box);
        number->setObjectName(QStringLiteral("lblMotor%1").arg(n));
        QFont font = number->font();
        font.setPointSize(16);
        font.setBold(true);
        number->setFont(font);
        number->adjustSize();
        // Beside the tick mark, where the box's own caption would be.
        box->setMinimumSize(22 + number->width(), qMax(number->height(), 20));
        number->move(22, 0);
        // clicked comes from the user alone, not from setChecked, so ticking boxes in code does
        // not start the single-choice logic.
        connect(box, &QCheckBox::clicked, this, [this, n] { CatchAbort([&] { cbxMotorClick(n); }); });
        motorLayout->addWidget(box);
        FMotorControls[size_t(n)] = box;
    }

    grbSettings = new QGroupBox(QStringLiteral("Settings"), this);
    grbSettings->setObjectName(QStringLiteral("grbSettings"));
    auto* setLayout = new QHBoxLayout(grbSettings);
    cbxSettings = new QComboBox(grbSettings);
    cbxSettings->setObjectName(QStringLiteral("cbxSettings"));
    cbxSettings->setEditable(true);
    // Enter must not add the typed text to the list, because a listed name counts as a stored set
    // that can be restored or deleted.
    cbxSettings->setInsertPolicy(QComboBox::NoInsert);
    cbxSettings->setMinimumWidth(140);
    btnStoreSettings = new QPushButton(QStringLiteral("Store"), grbSettings);
    btnStoreSettings->setObjectName(QStringLiteral("btnStoreSettings"));
    btnRestoreSettings = new QPushButton(QStringLiteral("Restore"), grbSettings);
    btnRestoreSettings->setObjectName(QStringLiteral("btnRestoreSettings"));
    btnDeleteSettings = new QPushButton(QStringLiteral("Delete"), grbSettings);
    btnDeleteSettings->setObjectName(QStringLiteral("btnDeleteSettings"));
    setLayout->addWidget(cbxSettings, 1);
    setLayout->addWidget(btnStoreSettings);
    setLayout->addWidget(btnRestoreSettings);
    setLayout->addWidget(btnDeleteSettings);
    // Both signals are needed: one reports a pick from the list, the other typed text.
    connect(cbxSettings, &QComboBox::currentIndexChanged, this, entry(&TfraMotorTestDialog::cbxSettingsChange));
    connect(cbxSettings, &QComboBox::editTextChanged, this, entry(&TfraMotorTestDialog::cbxSettingsChange));
    connect(btnStoreSettings, &QPushButton::clicked, this, entry(&TfraMotorTestDialog::btnStoreSettingsClick));
    connect(btnRestoreSettings, &QPushButton::clicked, this, entry(&TfraMotorTestDialog::btnRestoreSettingsClick));
    connect(btnDeleteSettings, &QPushButton::clicked, this, entry(&TfraMotorTestDialog::btnDeleteSettingsClick));

    btnRunTest = new QPushButton(QStringLiteral("RUN"), this);
    btnRunTest->setObjectName(QStringLiteral("btnRunTest"));
    btnRunTest->setToolTip(ExpandEscapes(rsTestRunHint));
    btnRunTest->setMinimumHeight(40);
    connect(btnRunTest, &QPushButton::clicked, this, entry(&TfraMotorTestDialog::btnRunTestClick));

    lblStartDelayLeft = new QLabel(this);
    lblStartDelayLeft->setObjectName(QStringLiteral("lblStartDelayLeft"));
    UpdateStartDelayLabel();

    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), this);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, entry(&TfraMotorTestDialog::bntSaveScreenshotClick));

    UpdateSettingsButtons();
    UpdateRunButton();
}

TfraMotorTestDialog::~TfraMotorTestDialog()
{
    // The filter holds a plain pointer to this frame and hangs on the application, so it has to go
    // before the frame does.
    if (FKeyFilter) {
        qApp->removeEventFilter(FKeyFilter);
        delete FKeyFilter;
    }
    // A frame freed during a run still leaves the motors at their stored
    // outputs.
    if (FRunActive) {
        // The pending call would otherwise run a step of a freed frame.
        CancelPending();
        FRunActive = false;
        LogResume();
        SendStoredMotors();
        // Hints are switched off for the whole application during a run, so they must come back
        // even when the frame dies early.
        SetApplicationHints(true);
        if (FLogChildOpen && LogEnabled())
            LogEndChild();
    }
}

QString TfraMotorTestDialog::IniFilePath() const
{
    return SettingsDir + FIniFileName;
}

int TfraMotorTestDialog::FirstTickedMotor() const
{
    // The lowest ticked number wins; 0 stands for no motor and is also what the settings file
    // stores then.
    for (int n = 1; n <= FCMaxMotors; ++n)
        if (FMotorControls[size_t(n)]->isChecked())
            return n;
    return 0;
}

// -- opening --------------------------------------------------------------------------

bool TfraMotorTestDialog::ConfirmSeriousWarning()
{
    return WarningYesNo(ExpandEscapes(rsTestSeriousWarning), mbNo);
}

// Must succeed before a test may run. The checks that need no answer from the user come first, so
// the warning appears only when the test could really start.
bool TfraMotorTestDialog::InitGate(TFlightCtrlIntf* CFIntf, bool allow3D)
{
    FCFIntf = CFIntf;
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return false;
    // A failed query leaves no doubt in favour of running: the command must succeed and also
    // report the motors as stopped.
    bool stopped = false;
    if (!FCFIntf->cmd_MSP_CheckMotorStopped(stopped, true) || !stopped)
        return false;
    if (FCFIntf->IsFeature3D() && !allow3D)
        return false;
    if (!ConfirmSeriousWarning())
        return false;
    // Read after the stopped check, so these are the outputs of resting motors. Every later
    // restore sends them.
    FStoredMotors = FCFIntf->GetMotors();
    return InitExtraCondition();
}

// Enables the boxes of the motors in use. Single choice ticks the first of them: with motors 3 and
// 4 active, 3 is ticked and the others are cleared. Multiple choice keeps existing ticks, except
// on motors not in use.
void TfraMotorTestDialog::InitMotorBoxes()
{
    // While set, cbxMotorClick does nothing; the run button is brought up to date once, after the
    // loop.
    FMotorControlsUpdating = true;
    bool first = true;
    for (int n = 1; n <= FCMaxMotors; ++n) {
        QCheckBox* box = FMotorControls[size_t(n)];
        const bool active = FCFIntf && FCFIntf->IsMotorActive(n);
        box->setEnabled(active);
        if (FMotorChoice == mcSingle) {
            box->setChecked(active && first);
            if (active)
                first = false;
        } else if (!active) {
            box->setChecked(false);
        }
    }
    FMotorControlsUpdating = false;
    UpdateRunButton();
}

void TfraMotorTestDialog::TickOnlyMotor(int motor)
{
    FMotorControlsUpdating = true;
    // Motor 0 matches no box and so clears them all.
    for (int n = 1; n <= FCMaxMotors; ++n)
        FMotorControls[size_t(n)]->setChecked(n == motor);
    FMotorControlsUpdating = false;
    UpdateRunButton();
}

void TfraMotorTestDialog::cbxMotorClick(int motor)
{
    if (FMotorControlsUpdating || motor < 1 || motor > FCMaxMotors)
        return;
    // Makes the check boxes act like radio buttons. Clicking the ticked box has just unticked it,
    // and this ticks it again, so a click cannot leave the test without a motor.
    if (FMotorChoice == mcSingle)
        TickOnlyMotor(motor);
    else
        UpdateRunButton();
}

// During a run this is the STOP button and has to stay usable whatever is ticked.
void TfraMotorTestDialog::UpdateRunButton()
{
    // The single-choice tests have nothing to drive without a motor.
    if (FRunActive)
        btnRunTest->setEnabled(true);
    else
        btnRunTest->setEnabled(FMotorChoice == mcMulti || FirstTickedMotor() != 0);
}

// -- named sets ---------------------------------------------------------------------

void TfraMotorTestDialog::FillSettingsList()
{
    // Kept over the refill, so a name being typed, or one just deleted, stays in the box.
    const QString text = cbxSettings->currentText();
    QStringList sections;
    if (!FIniFileName.isEmpty()) {
        TMemIniFile ini(IniFilePath());
        sections = ini.ReadSections();
    }
    {
        // Clearing and filling would call cbxSettingsChange with passing texts and overwrite
        // FIniSection; it is called once below with the final text instead.
        const QSignalBlocker block(cbxSettings);
        cbxSettings->clear();
        cbxSettings->addItems(sections);
        // Filling an empty combo box selects its first item; this undoes that before the text is
        // put back.
        cbxSettings->setCurrentIndex(-1);
        cbxSettings->setEditText(text);
    }
    cbxSettingsChange();
}

void TfraMotorTestDialog::cbxSettingsChange()
{
    FIniSection = cbxSettings->currentText();
    UpdateSettingsButtons();
}

void TfraMotorTestDialog::UpdateSettingsButtons()
{
    // Compares the text and not the current index, because the box is editable and may show a name
    // that no item has.
    const QString text = cbxSettings->currentText();
    bool listed = false;
    for (int i = 0; i < cbxSettings->count(); ++i)
        listed = listed || cbxSettings->itemText(i) == text;
    btnRestoreSettings->setEnabled(listed);
    btnDeleteSettings->setEnabled(listed);
    btnStoreSettings->setEnabled(!text.isEmpty());
}

void TfraMotorTestDialog::btnStoreSettingsClick()
{
    FIniSection = cbxSettings->currentText();
    if (FIniSection.isEmpty() || FIniFileName.isEmpty())
        return;
    TMemIniFile ini(IniFilePath());
    // An existing set is replaced only after the user agrees. The values go into the ini object
    // first; UpdateFile then writes the file, and its failure is told.
    if (!ini.SectionExists(FIniSection) || ConfirmYesNo(Format(rsTestSetExists, FIniSection), mbYes)) {
        WriteSettings(ini, FIniSection);
        if (!ini.UpdateFile())
            ShowError(Format(rsTestSetWriteFailed, IniFilePath(), ini.LastError()));
    }
    FillSettingsList();
}

void TfraMotorTestDialog::btnRestoreSettingsClick()
{
    FIniSection = cbxSettings->currentText();
    TMemIniFile ini(IniFilePath());
    // Looked up in the file again, since the set may have gone since the list was filled. The list
    // is refilled in either case and then shows the present state.
    if (!FIniFileName.isEmpty() && ini.SectionExists(FIniSection))
        ReadSettings(ini, FIniSection);
    else
        ShowError(Format(rsTestSetNotFound, FIniSection));
    FillSettingsList();
}

void TfraMotorTestDialog::btnDeleteSettingsClick()
{
    FIniSection = cbxSettings->currentText();
    TMemIniFile ini(IniFilePath());
    // The question comes up only for a set that exists; refusing it leaves the file untouched.
    if (!FIniFileName.isEmpty() && ini.SectionExists(FIniSection)
        && ConfirmYesNo(Format(rsTestSetDelete, FIniSection), mbYes)) {
        ini.EraseSection(FIniSection);
        if (!ini.UpdateFile())
            ShowError(Format(rsTestSetWriteFailed, IniFilePath(), ini.LastError()));
    }
    FillSettingsList();
}

void TfraMotorTestDialog::WriteWholeNumberKeys(TMemIniFile& ini, const QString& section,
                                               const QList<TWholeNumberKey>& keys)
{
    // The boxes hold doubles, the file whole numbers.
    for (const TWholeNumberKey& k : keys)
        ini.WriteInteger(section, QLatin1String(k.Key), RoundSpin(k.Box->value()));
}

void TfraMotorTestDialog::ReadWholeNumberKeys(const TMemIniFile& ini, const QString& section,
                                              const QList<TWholeNumberKey>& keys)
{
    for (const TWholeNumberKey& k : keys)
        ReadSpinKey(ini, section, QLatin1String(k.Key), k.Box);
}

void TfraMotorTestDialog::ReadSpinKey(const TMemIniFile& ini, const QString& section, const QString& key,
                                      QDoubleSpinBox* box)
{
    // Read as text, empty when the key is missing, and converted with the box's limits and its
    // present value at hand.
    const QString text = ini.ReadString(section, key, QString());
    box->setValue(SpinValueFromText(text, box->minimum(), box->maximum(), RoundSpin(box->value())));
}

void TfraMotorTestDialog::WriteMotorKey(TMemIniFile& ini, const QString& section) const
{
    ini.WriteInteger(section, QStringLiteral("Motor"), FirstTickedMotor());
}

void TfraMotorTestDialog::ReadMotorKey(const TMemIniFile& ini, const QString& section)
{
    // A missing key yields the present choice, so nothing changes. isEnabledTo looks at the box
    // below its group, so a group disabled as a whole does not make a motor count as inactive. A
    // stored 5 with only motors 1 to 4 in use finds box 5 disabled and keeps the old choice.
    const int motor = ini.ReadInteger(section, QStringLiteral("Motor"), FirstTickedMotor());
    // A motor the flight controller does not drive is never chosen: the
    // choice stays as it was (0 names no motor and ticks none).
    const bool active = motor >= 1 && motor <= FCMaxMotors && FMotorControls[size_t(motor)]->isEnabledTo(grbMotors);
    if (motor == 0 || active)
        TickOnlyMotor(motor);
    // Taken from the boxes and not from the file, so it names a motor that was really ticked.
    FTestMotor = quint8(FirstTickedMotor());
}

// -- small handlers -----------------------------------------------------------------

void TfraMotorTestDialog::UpdateStartDelayLabel()
{
    lblStartDelayLeft->setText(Format(rsTestStartIn, RoundSpin(sedWaitStart->value())));
}

void TfraMotorTestDialog::sedWaitStartChange()
{
    UpdateStartDelayLabel();
}

void TfraMotorTestDialog::bntSaveScreenshotClick()
{
    // No picture during a run, nor when the frame has no host window.
    if (FTestRunning || FRunActive || window() == this)
        return;
    SaveScreenshot(window(), objectName(), QString());
}

void TfraMotorTestDialog::btnExportDataClick()
{
    if (HasTestData() && !FRunActive)
        ExportTestData();
}

void TfraMotorTestDialog::btnPrintChartPreviewClick()
{
    if (!HasTestData() || FRunActive || !ChartWidget())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, window());
    if (ExecDialog(dialog) == QDialog::Accepted)
        PrintChart(printer);
}

// False when there is no chart, no data, or the printer cannot start or finish the job.
bool TfraMotorTestDialog::PrintChart(QPrinter& printer)
{
    QWidget* chart = ChartWidget();
    if (!chart || !HasTestData())
        return false;
    // Set here as well, so the page is landscape whatever the print dialog or another caller left
    // in the printer.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Keep the chart's proportions on the page.
    const QRect page = painter.viewport();
    // A chart of 800 x 400 on a page of 3000 x 2000 grows by 3.75, the smaller of 3.75 and 5, to
    // 3000 x 1500.
    QSize size = chart->size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    // Maps the chart's own pixels onto that area, so the widget draws as on screen and the painter
    // does the scaling.
    painter.setWindow(chart->rect());
    chart->render(&painter);
    return painter.end();
}

void TfraMotorTestDialog::CreateExportButtons()
{
    btnPrintChartPreview = new QPushButton(QStringLiteral("Print Chart"), this);
    btnPrintChartPreview->setObjectName(QStringLiteral("btnPrintChartPreview"));
    btnPrintChartPreview->setVisible(false);
    btnExportData = new QPushButton(QStringLiteral("Export Data"), this);
    btnExportData->setObjectName(QStringLiteral("btnExportData"));
    btnSim = new QPushButton(QStringLiteral("Simulate"), this);
    btnSim->setObjectName(QStringLiteral("btnSim"));
    connect(btnExportData, &QPushButton::clicked, this, [this] { CatchAbort([&] { btnExportDataClick(); }); });
    connect(btnPrintChartPreview, &QPushButton::clicked, this,
            [this] { CatchAbort([&] { btnPrintChartPreviewClick(); }); });
    UpdateExportButtons();
}

void TfraMotorTestDialog::UpdateExportButtons()
{
    // BeginRun and Cleanup also call this on frames that never had CreateExportButtons called,
    // hence the null checks below.
    const bool on = HasTestData() && !FTestRunning && !FRunActive;
    if (btnExportData)
        btnExportData->setEnabled(on);
    if (btnPrintChartPreview)
        btnPrintChartPreview->setEnabled(on);
}

bool TfraMotorTestDialog::SaveTestLines(const QString& testName, const QStringList& lines)
{
    const QDate d = QDate::currentDate();
    TFileDialogRequest req;
    req.Filter = QStringLiteral("CSV file (*.csv)|*.csv");
    req.DefaultExt = QStringLiteral("csv");
    req.InitialDir = UserDataDir;
    req.OverwritePrompt = true;
    // The suggested name ends in year less 2000, month and day, two digits each, so the files of
    // one test sort by day.
    req.FileName = Format(QStringLiteral("Torvan %s_%s.%s"), testName,
                          Format(QStringLiteral("%.2d%.2d%.2d"), d.year() - 2000, d.month(), d.day()),
                          QStringLiteral("csv"));
    QString fileName;
    // Cancelling returns false without a message; a failed write is told below.
    if (!Ui().SaveFileDialog(req, fileName))
        return false;
    // Writes to a temporary file that replaces the target only in commit, so a failure leaves an
    // existing file as it was.
    QSaveFile file(fileName);
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        ShowError(Format(rsTestExportFailed, fileName, file.errorString()));
        return false;
    }
    return true;
}

// -- run and stop -------------------------------------------------------------------

bool TfraMotorTestDialog::StopRequested() const
{
    // Tests signal a stop in one of two ways: by a flag of its own, or by FTestRunning going
    // false. With the second, a failed SendMotors counts as a stop too, because it clears
    // FTestRunning.
    return FStopSignal == ssStopRequest ? FTestStopRequest : !FTestRunning;
}

void TfraMotorTestDialog::RequestStop()
{
    if (FStopSignal == ssStopRequest)
        FTestStopRequest = true;
    else
        FTestRunning = false;
    // A wait in progress ends at once.
    if (FRunActive && FPendingId && FPendingWakesOnStop && FPendingStep) {
        // Taken out first, because CancelPending drops the stored step. The step is not lost but
        // runs now, so that it can see the request. It is scheduled as not wakeable, so a second
        // request does not move it again.
        auto step = std::move(FPendingStep);
        CancelPending();
        Schedule(Now(), std::move(step), false);
    }
}

void TfraMotorTestDialog::btnRunTestClick()
{
    // The same button starts and stops; during a run it reads STOP.
    if (FRunActive) {
        RequestStop();
        return;
    }
    // A stop request not yet cleared blocks a new start.
    if (FStopSignal == ssStopRequest && FTestStopRequest)
        return;
    RunTest();
}

// Sees key events of the whole application while the filter is installed and returns true to
// swallow one. During a run a key press in this window stops the test, and that key then stays
// swallowed until it is released.
bool TfraMotorTestDialog::RunKeyEvent(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Qt hands a key to the window object before the widget. Only the widget counts here, which
    // also leaves other windows alone.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (type == QEvent::KeyPress && FRunActive) {
        // Remembered so that its release is swallowed too. Otherwise Space held on the focused
        // STOP button could click it again once it reads RUN.
        if (!FKeysDown.contains(key))
            FKeysDown.append(key);
        CatchAbort([&] { RequestStop(); });
        return true;
    }
    if (type == QEvent::KeyRelease) {
        if (!FKeysDown.contains(key))
            return false;
        // Auto-repeat can send releases while the key is still down; only the real one forgets the
        // key.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            FKeysDown.removeAll(key);
        // After the run, the last key released takes the filter away.
        UpdateKeyFilter();
        return true;
    }
    // No shortcut either: accepting the override keeps the key from them.
    if (type == QEvent::ShortcutOverride && (FRunActive || FKeysDown.contains(key))) {
        event->accept();
        return true;
    }
    // A key held since the run: its repeats go nowhere either.
    return type == QEvent::KeyPress && FKeysDown.contains(key);
}

void TfraMotorTestDialog::UpdateKeyFilter()
{
    // The filter outlives the run while a key that stopped it is still down.
    const bool wanted = FRunActive || !FKeysDown.isEmpty();
    if (wanted && !FKeyFilter) {
        FKeyFilter = new TRunKeyFilter(this);
        qApp->installEventFilter(FKeyFilter);
    } else if (!wanted && FKeyFilter) {
        qApp->removeEventFilter(FKeyFilter);
        // RunKeyEvent calls this from inside the filter's own eventFilter, so the object cannot be
        // deleted on the spot.
        FKeyFilter->deleteLater();
        FKeyFilter = nullptr;
    }
}

void TfraMotorTestDialog::KeyPreview(int, QChar, Qt::KeyboardModifiers, bool& isDialog)
{
    if (!FRunActive)
        return;
    RequestStop();
    isDialog = false;
}

void TfraMotorTestDialog::DoOnClose(bool& CanClose)
{
    if (FRunActive) {
        // The run ends through its clean-up; the window closes after it.
        RequestStop();
        // Cleanup reads this flag and closes the window itself once the motors are restored.
        FCloseAfterRun = true;
        CanClose = false;
        return;
    }
    // Without a run, the stored outputs are still sent once more before the window may close.
    FTestRunning = false;
    FTestStopRequest = false;
    LogResume();
    SendStoredMotors();
    CanClose = true;
}

int TfraMotorTestDialog::ShowModal(bool resizable)
{
    return ShowModalDlg(
        DialogMainWindow(), this, {}, [this](bool& canClose) { DoOnClose(canClose); },
        [this](int key, QChar keyChar, Qt::KeyboardModifiers shift, bool& isDialog) {
            KeyPreview(key, keyChar, shift, isDialog);
        },
        resizable);
}

// Puts the frame into its running state; false when there is no flight controller or it is armed,
// and then nothing is locked. After true the caller has to schedule a first step, since the run
// ends by way of RunStep.
bool TfraMotorTestDialog::BeginRun(const QString& logText)
{
    FTestRunning = true;
    FTestStopRequest = false;
    if (!FCFIntf || FCFIntf->IsArmed()) {
        btnRunTest->setText(QStringLiteral("RUN"));
        FTestRunning = false;
        return false;
    }
    // Set before the updates below, which read it: the key filter, the export buttons and the run
    // button.
    FRunActive = true;
    FEnding = false;
    FKeysDown.clear();
    UpdateKeyFilter();
    FCloseAfterRun = false;
    FLogSuspendedByRun = false;
    FLogChildOpen = false;
    for (QWidget* w : RunGroups())
        w->setEnabled(false);
    SetApplicationHints(false);
    UpdateExportButtons();
    btnRunTest->setText(QStringLiteral("STOP"));
    UpdateRunButton();
    // The motor is fixed for the whole run here.
    if (FMotorChoice == mcSingle)
        FTestMotor = quint8(FirstTickedMotor());
    if (LogEnabled()) {
        LogWriteLnBlue(logText);
        LogBeginChild();
        // Remembered so that the clean-up closes the log level only if this run opened it.
        FLogChildOpen = true;
    }
    return true;
}

void TfraMotorTestDialog::SuspendLogForRun()
{
    // A log that was suspended before is left alone and the flag stays false, so Cleanup resumes
    // just what this run suspended.
    if (LogLevel <= 1 && LogEnabled() && !LogSuspended()) {
        LogSuspend();
        FLogSuspendedByRun = true;
    }
}

void TfraMotorTestDialog::Next(std::function<void()> step)
{
    // Goes through the clock even though it is due now, so events are handled between steps and a
    // long chain does not pile up on the stack.
    Schedule(Now(), std::move(step), false);
}

void TfraMotorTestDialog::Wait(qint64 ms, std::function<void()> step)
{
    if (StopRequested()) {
        // Events are processed at least once.
        Schedule(Now(), std::move(step), false);
        return;
    }
    // A negative wait counts as none. The true lets RequestStop cut the wait short.
    Schedule(Now() + qMax<qint64>(0, ms), std::move(step), true);
}

void TfraMotorTestDialog::Countdown(qint64 ms, std::function<void()> step)
{
    // The first tick runs at once, inside the calling step. A countdown of 0 ms therefore also
    // starts its step from there, which RunStep allows for.
    CountdownTick(Now() + ms, std::move(step));
}

void TfraMotorTestDialog::CountdownTick(qint64 end, std::function<void()> step)
{
    const qint64 now = Now();
    if (now >= end || StopRequested()) {
        if (FTestRunning)
            lblStartDelayLeft->setText(rsTestRunning);
        RunStep(step);
        return;
    }
    lblStartDelayLeft->setText(Format(rsTestStartInCountdown, double(end - now) / 1000.0));
    // The last tick lands on the end itself: a countdown of 250 ms started at 0 ticks at 100, 200
    // and 250.
    Schedule(qMin(end, now + CountdownTickMs), [this, end, step = std::move(step)] { CountdownTick(end, step); },
             true);
}

// Names the step that follows. Only one can be pending, so a second call within the same step
// replaces the first.
void TfraMotorTestDialog::Schedule(qint64 at, std::function<void()> step, bool wakeOnStop)
{
    // A step that ended the run names no more steps: the deferred clean-up
    // stays the next thing to happen.
    if (FEnding)
        return;
    CancelPending();
    // Must come after CancelPending, which clears it. RunStep reads it to learn whether the run
    // goes on.
    FStepScheduled = true;
    // A copy, so that RequestStop can schedule the same step again for an earlier time.
    FPendingStep = step;
    FPendingWakesOnStop = wakeOnStop;
    const int seq = ++FScheduleSeq;
    FPendingId = FClock->CallAt(at, [this, seq, step = std::move(step)] {
        // A call cancelled while it was already on its way does nothing.
        if (seq != FScheduleSeq)
            return;
        // Cleared before the step runs, so a stop requested inside it finds no wait to cut short.
        FPendingId = 0;
        FPendingStep = nullptr;
        RunStep(step);
    });
}

void TfraMotorTestDialog::CancelPending()
{
    // Makes a call already on its way stale: one made under number 7 finds 8 or more and returns.
    ++FScheduleSeq;
    if (FPendingId)
        FClock->Cancel(FPendingId);
    FPendingId = 0;
    FPendingStep = nullptr;
    FPendingWakesOnStop = false;
    // Cancelling inside a step therefore ends the run after it, unless the step schedules again.
    FStepScheduled = false;
}

// Runs one step and decides whether the run goes on. It does so only when the step returned
// without an abort and scheduled another; otherwise EndRun restores the motors. A step needs no
// explicit end: returning without naming a successor is enough.
void TfraMotorTestDialog::RunStep(const std::function<void()>& step)
{
    if (!FRunActive || FEnding)
        return;
    if (FInStep) {
        // Called from inside a step (a countdown ending at once): the step
        // before it is still on the stack.
        step();
        return;
    }
    FInStep = true;
    // Reset so that afterwards it tells about this step alone.
    FStepScheduled = false;
    const bool ok = CatchAbort([&] { step(); });
    FInStep = false;
    if (FRunActive && (!ok || !FStepScheduled))
        EndRun();
}

void TfraMotorTestDialog::EndRun()
{
    if (!FRunActive)
        return;
    // From here on Schedule and RunStep refuse further steps, so nothing can push the clean-up
    // aside.
    FEnding = true;
    CancelPending();
    if (FInStep) {
        // Finish after the step on the stack has returned.
        FStepScheduled = true;
        const int seq = ++FScheduleSeq;
        // Handed to the clock directly, because Schedule refuses while FEnding is set.
        // FStepScheduled is set above so that the RunStep still on the stack does not end the run
        // a second time; if its step aborts, it does call EndRun again, which cancels this call
        // and cleans up at once.
        FPendingId = FClock->CallAt(Now(), [this, seq] {
            if (seq != FScheduleSeq)
                return;
            FPendingId = 0;
            Cleanup();
        });
        return;
    }
    Cleanup();
}

// The common end of a finished, stopped or aborted run. The motors come first, then the controls,
// then the results. A second call does nothing, since FRunActive is cleared on the way.
void TfraMotorTestDialog::Cleanup()
{
    if (!FRunActive)
        return;
    CancelPending();
    // An abort while restoring the motors must not leave the controls locked and the hints off.
    CatchAbort([&] {
        if (FLogSuspendedByRun)
            LogResume();
        FLogSuspendedByRun = false;
        // A link that was dropped has said so already (SendMotors).
        if (!SendStoredMotors())
            WarnMotorsNotRestored();
    });
    FRunActive = false;
    FEnding = false;
    btnRunTest->setText(QStringLiteral("RUN"));
    UpdateStartDelayLabel();
    for (QWidget* w : RunGroups())
        w->setEnabled(true);
    SetApplicationHints(true);
    if (FLogChildOpen && LogEnabled())
        LogEndChild();
    FLogChildOpen = false;
    // Runs before the two flags below are cleared, so RunFinished can still see whether a stop was
    // requested.
    CatchAbort([&] {
        RunFinished();
        DrawTestChart();
    });
    FTestStopRequest = false;
    FTestRunning = false;
    // Has to wait until FTestRunning is false, or the export buttons would stay disabled.
    UpdateExportButtons();
    UpdateRunButton();
    ++FRunsEnded;
    UpdateKeyFilter();
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        // Closed from the event loop and not from within this call; DoOnClose then finds no active
        // run and lets it close. The timer belongs to the window, so nothing happens if the window
        // is gone by then.
        if (window() != this)
            QTimer::singleShot(0, window(), [w = window()] { w->close(); });
    }
}

// -- motors -------------------------------------------------------------------------

bool TfraMotorTestDialog::SendStoredMotors()
{
    // Without a link nothing can be sent, and that counts as success: false means that an open
    // link failed to take the values, which Cleanup reports.
    if (!FCFIntf || !FCFIntf->InterfaceConnectedMSP())
        return true;
    FCFIntf->SetMotors(FStoredMotors);
    return FCFIntf->cmd_MSP_SET_MOTOR();
}

bool TfraMotorTestDialog::SendMotors()
{
    bool ok = FCFIntf && FCFIntf->InterfaceConnectedMSP() && FCFIntf->cmd_MSP_SET_MOTOR();
    if (!ok) {
        // Ends those tests that take a cleared FTestRunning as their stop.
        FTestRunning = false;
        if (FCFIntf) {
            // The flight controller may have taken the value even though its
            // answer was lost: one try to put the stored outputs back while
            // the link is still open, since the clean-up cannot after it.
            bool restored = false;
            if (FCFIntf->InterfaceConnectedMSP()) {
                FCFIntf->SetMotors(FStoredMotors);
                restored = FCFIntf->cmd_MSP_SET_MOTOR();
            }
            // Comes after the attempt to restore, which needs the link. With the link closed,
            // SendStoredMotors returns true in the clean-up, so the warning is not shown twice.
            FCFIntf->DisconnectInterface(false);
            if (!restored)
                CatchAbort([] { WarnMotorsNotRestored(); });
        }
    }
    return ok;
}

bool TfraMotorTestDialog::SetTestMotor(quint16 thr)
{
    // With the link down the value is not set, but SendMotors is still called, so the failure
    // takes its usual path.
    if (FCFIntf && FCFIntf->InterfaceConnectedMSP())
        FCFIntf->SetMotor(FTestMotor, thr);
    return SendMotors();
}

void TfraMotorTestDialog::SetChosenMotors(quint16 value)
{
    if (!FCFIntf)
        return;
    // Sets the values in the interface without calling SendMotors, unlike SetTestMotor; inactive
    // motors stay out because their boxes are unticked.
    for (int n = 1; n <= FCMaxMotors; ++n)
        if (FMotorControls[size_t(n)]->isChecked())
            FCFIntf->SetMotor(n, value);
}

bool TfraMotorTestDialog::ReadTelemetry()
{
    const bool ok = FCFIntf && FCFIntf->cmd_MSP_MOTOR_TELEMETRY();
    // The clock is told of the exchange whether or not it succeeded.
    FClock->ExchangeDone();
    return ok;
}
