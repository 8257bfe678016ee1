#pragma once
// What the three motor test dialogs (RPM noise, throttle linearity,
// alternate speed) share: the opening gate with the serious warning, the
// motor boxes, named parameter sets in an ini file of the settings folder,
// the countdown, RUN/STOP with a stop on any key, driving the motor under
// test, the clean-up that always sends the motor outputs stored when the
// dialog opened, the export buttons, the screenshot button and the close
// handling.
//
// A run is a state machine driven by a timer, never a blocking loop: each
// step does one thing (one exchange with the flight controller) and names
// the step that follows, to run after pending events or after a wait. The
// clock is injectable, so tests run a whole test without real waiting and
// keep every timing and checkpoint. Whatever ends a run (its last step, a
// stop, a failed exchange, an exception, closing the window, freeing the
// frame) ends in the one clean-up.

#include "CleanFlightInterfaceTypes.h"
#include "SpinValue.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QEvent;
class QGroupBox;
class QLabel;
class QPrinter;
class QPushButton;
class QTimer;
class TFlightCtrlIntf;
class TMemIniFile;

// -- the clock of a run ----------------------------------------------------------

class TTestClock {
public:
    virtual ~TTestClock() = default;
    // Milliseconds on a steady time base.
    virtual qint64 Now() = 0;
    // Calls fn once from the event loop when Now() has reached at (at once,
    // after pending events, when at is past). Returns an id for Cancel.
    virtual int CallAt(qint64 at, std::function<void()> fn) = 0;
    virtual void Cancel(int id) = 0;
    // One telemetry exchange with the flight controller was made.
    virtual void ExchangeDone() {}
};

// The program's clock: MsSinceStart and single-shot timers.
class TProgramTestClock : public TTestClock {
public:
    ~TProgramTestClock() override;
    qint64 Now() override;
    int CallAt(qint64 at, std::function<void()> fn) override;
    void Cancel(int id) override;

private:
    std::map<int, QTimer*> FTimers;
    int FNextId = 1;
};

// A clock that only moves when told: a call due later makes it jump to that
// time (after pending events), and every telemetry exchange advances it by
// ExchangeMs, so a hold of 2000 ms with 10 ms per exchange gives 200 samples.
class TManualTestClock : public TTestClock {
public:
    TManualTestClock();
    ~TManualTestClock() override;
    qint64 Now() override { return FNow; }
    int CallAt(qint64 at, std::function<void()> fn) override;
    void Cancel(int id) override;
    void ExchangeDone() override { FNow += FExchangeMs; }

    void SetNow(qint64 ms) { FNow = ms; }
    void Advance(qint64 ms) { FNow += ms; }
    qint64 ExchangeMs() const { return FExchangeMs; }
    void SetExchangeMs(qint64 ms) { FExchangeMs = ms; }
    int Pending() const { return int(FCalls.size()); }
    // Runs with the clock's new time just before each call (a test's
    // window into the run between two steps).
    void SetOnCall(std::function<void(qint64 now)> hook) { FOnCall = std::move(hook); }

private:
    void Pump();
    struct TCall {
        qint64 At;
        std::function<void()> Fn;
    };
    std::map<int, TCall> FCalls;
    std::function<void(qint64)> FOnCall;
    QTimer* FPump;
    qint64 FNow = 0;
    qint64 FExchangeMs = 10;
    int FNextId = 1;
};

// The clock new test dialogs take (the program's when none was set; not owned).
void SetTestDialogClock(TTestClock* clock);
TTestClock* TestDialogClock();

// Tool tips of the whole application on or off (off while a test runs).
void SetApplicationHints(bool on);
bool ApplicationHints();

// -- texts ------------------------------------------------------------------------

// Line breaks as the two characters "\n".
inline const QString rsTestSeriousWarning = QStringLiteral(
    "! S E R I O U S   W A R N I N G !\\n\\nThe following test, will cause the motors to spin up fastand may lead to "
    "severe damage and/or injury!!!\\n\\nIt is also still beta state and may contain bugs.\\nUse it on your own "
    "risk.\\n\\nDo you wnat to proceed?\\n\\nOnly click \"Yes\", if removed all propellers and agree "
    "to\\n\\n\"USAGE ON YOUR OWN RISK!\".\\n");
inline const QString rsTestSetExists = QStringLiteral("\"%s\" already exists. Overwrite?");
inline const QString rsTestSetDelete = QStringLiteral("Delete \"%s\"?");
inline const QString rsTestSetNotFound = QStringLiteral("Section: \"%s\" not found.");
inline const QString rsTestSetWriteFailed = QStringLiteral("Parameter sets not saved to \"%s\": %s");
inline const QString rsTestExportFailed = QStringLiteral("Test data not saved to \"%s\": %s");
inline const QString rsTestStartIn = QStringLiteral("Start in %d seconds");
inline const QString rsTestStartInCountdown = QStringLiteral("Start in %.1f seconds");
inline const QString rsTestRunning = QStringLiteral("running...");
inline const QString rsTestRunHint =
    QStringLiteral("Use this switch to start and stop a test\\n\\nAlso any key press will abort a runnig test");
inline const QString rsTestWaitStartHint =
    QStringLiteral("Enter here the wait time in seconds befor test starts.");
inline const QString rsTestMotorHintSingle = QStringLiteral("Click here to activate Motor #%d for testing.");
inline const QString rsTestMotorHintMulti =
    QStringLiteral("Click here to activate or deactivate Motor #%d for testing.");

// -- the frame ---------------------------------------------------------------------

class TfraMotorTestDialog : public QFrame {
    Q_OBJECT
public:
    // Single: exactly one motor box is ticked (RPM noise, linearity).
    // Multi: each box on its own (alternate speed).
    enum TMotorChoice { mcSingle, mcMulti };
    // What stops a run: the stop request (FTestStopRequest), or clearing
    // FTestRunning (alternate speed, where that flag is both).
    enum TStopSignal { ssStopRequest, ssRunningFlag };

    TfraMotorTestDialog(TMotorChoice choice, TStopSignal stopSignal, QWidget* owner = nullptr);
    ~TfraMotorTestDialog() override;

    // The clock of the runs (default: TestDialogClock()); not owned.
    void SetClock(TTestClock* clock) { FClock = clock; }
    TTestClock* Clock() const { return FClock; }

    // -- state
    TFlightCtrlIntf* Link() const { return FCFIntf; }
    const TFC_MOTOR& StoredMotors() const { return FStoredMotors; }
    bool TestRunning() const { return FTestRunning; }
    bool TestStopRequest() const { return FTestStopRequest; }
    // A run's state machine is live (from RUN to the end of its clean-up).
    bool RunActive() const { return FRunActive; }
    quint8 TestMotor() const { return FTestMotor; }
    const QString& IniFileName() const { return FIniFileName; }
    // SettingsDir + IniFileName().
    QString IniFilePath() const;
    const QString& IniSection() const { return FIniSection; }
    // The first ticked motor box, 0 when none.
    int FirstTickedMotor() const;
    QCheckBox* MotorBox(int motor) const { return FMotorControls[size_t(motor)]; }
    // Ended runs so far (each one after its clean-up).
    int RunsEnded() const { return FRunsEnded; }

    // -- handlers (tests drive them through the controls as well)
    void btnRunTestClick();
    void btnStoreSettingsClick();
    void btnRestoreSettingsClick();
    void btnDeleteSettingsClick();
    void cbxSettingsChange();
    void cbxMotorClick(int motor);
    void sedWaitStartChange();
    void bntSaveScreenshotClick();
    void btnExportDataClick();
    // After the print dialog's OK, prints the chart in landscape.
    void btnPrintChartPreviewClick();
    // The chart on printer, in landscape, scaled to the page; false without
    // a chart or samples, or when the printer cannot be drawn on.
    bool PrintChart(QPrinter& printer);
    // The close handler of the hosting window: during a run it asks for the
    // stop and keeps the window open; the window closes after the clean-up.
    void DoOnClose(bool& CanClose);
    // The key preview of the hosting window: any key stops a running test
    // and goes no further (Escape then does not close the window).
    void KeyPreview(int key, QChar keyChar, Qt::KeyboardModifiers shift, bool& isDialog);
    // Asks a running test to stop (the stop signal of this dialog).
    void RequestStop();

    // Shows the frame in the dialog host with DoOnClose and KeyPreview;
    // returns the modal result.
    int ShowModal(bool resizable);

    // -- shared controls (created here; the dialogs lay them out)
    QDoubleSpinBox* sedWaitStart;
    QGroupBox* grbMotors;
    std::array<QCheckBox*, 9> FMotorControls{}; // 1..8
    QGroupBox* grbSettings;
    QComboBox* cbxSettings;
    QPushButton* btnStoreSettings;
    QPushButton* btnRestoreSettings;
    QPushButton* btnDeleteSettings;
    QPushButton* btnRunTest;
    QLabel* lblStartDelayLeft;
    QPushButton* bntSaveScreenshot;
    // Chart dialogs only (nullptr otherwise): see CreateExportButtons.
    QPushButton* btnPrintChartPreview = nullptr;
    QPushButton* btnExportData = nullptr;
    QPushButton* btnSim = nullptr;

protected:
    // -- what each dialog supplies
    // Starts a run (RUN pressed, no run and no stop request pending).
    virtual void RunTest() = 0;
    // The groups disabled during a run.
    virtual QList<QWidget*> RunGroups() const = 0;
    // The keys of one named set.
    virtual void WriteSettings(TMemIniFile& ini, const QString& section) = 0;
    virtual void ReadSettings(const TMemIniFile& ini, const QString& section) = 0;
    // Samples of the last run exist (the export-button rule).
    virtual bool HasTestData() const { return false; }
    virtual void DrawTestChart() {}
    virtual void ExportTestData() {}
    // The chart that "Print Chart" prints (chart dialogs).
    virtual QWidget* ChartWidget() const { return nullptr; }
    // Part of the clean-up just before the chart is drawn (averaging).
    virtual void RunFinished() {}
    // An opening condition of the dialog's own, asked after the warning,
    // with StoredMotors() already read.
    virtual bool InitExtraCondition() { return true; }

    // -- opening
    // The gate: link present, MSP up, motors stopped (with warnings), not 3D
    // unless allow3D, the serious warning answered Yes, the extra condition.
    // On success stores the link and the motor outputs.
    bool InitGate(TFlightCtrlIntf* CFIntf, bool allow3D);
    static bool ConfirmSeriousWarning();
    // Single: boxes of active motors enabled, the first of them ticked,
    // all others unticked. Multi: boxes of inactive motors disabled and
    // unticked, the others keep their state.
    void InitMotorBoxes();
    void SetIniFileName(const QString& name) { FIniFileName = name; }

    // -- named sets
    void FillSettingsList();
    // Single choice: the "Motor" key; on reading ticks exactly that box and
    // makes it the test motor (a motor that is not active leaves the choice
    // unchanged).
    void WriteMotorKey(TMemIniFile& ini, const QString& section) const;
    // Keys that keep a box's value as a whole number (half to even); read
    // back with the box's own rounded value as the default.
    struct TWholeNumberKey {
        const char* Key;
        QDoubleSpinBox* Box;
    };
    static void WriteWholeNumberKeys(TMemIniFile& ini, const QString& section,
                                     const QList<TWholeNumberKey>& keys);
    static void ReadWholeNumberKeys(const TMemIniFile& ini, const QString& section,
                                    const QList<TWholeNumberKey>& keys);
    // One box from its key: a finite number is clamped to the box's range
    // and rounded half to even; a missing key, or one that holds no finite
    // number, leaves the box as it is.
    static void ReadSpinKey(const TMemIniFile& ini, const QString& section, const QString& key,
                            QDoubleSpinBox* box);
    void ReadMotorKey(const TMemIniFile& ini, const QString& section);
    void TickOnlyMotor(int motor);

    // -- the run
    // Steps 1 to 3 shared by the dialogs: run flag set, stop request
    // cleared; armed: nothing starts (false). Otherwise groups disabled,
    // hints off, "STOP", the test motor taken (single choice) and, with
    // logging on, logText written and a child group begun.
    bool BeginRun(const QString& logText);
    // Runs step after pending events (the run's first step too).
    void Next(std::function<void()> step);
    // The wait: events processed at least once, then until ms have passed
    // or a stop is asked for.
    void Wait(qint64 ms, std::function<void()> step);
    // The countdown: the label counts down the seconds left until ms have
    // passed (or a stop), then reads "running...".
    void Countdown(qint64 ms, std::function<void()> step);
    // Ends the run now: the clean-up (after the step on the stack, when
    // called inside one; the steps it names after this are dropped). A step
    // that names no next step ends the run as well.
    void EndRun();
    bool StopRequested() const;
    // Suspends the log for the run at the lowest level.
    void SuspendLogForRun();
    qint64 Now() const { return FClock->Now(); }

    // -- motors
    // The test motor to thr and sent, as SendMotors.
    bool SetTestMotor(quint16 thr);
    // Every ticked motor to value (others keep their pending values).
    void SetChosenMotors(quint16 value);
    // The pending outputs sent. A failure clears FTestRunning, sends the
    // stored outputs once while the link is still open, then disconnects
    // the link; when the stored outputs did not go through, the user is
    // told to cut the power.
    bool SendMotors();
    // One telemetry exchange (the clock counts it).
    bool ReadTelemetry();
    // The stored outputs sent when the MSP connection is up; false when
    // they were sent and the flight controller did not take them.
    bool SendStoredMotors();

    // -- chart dialogs
    // Creates the buttons under the chart (print hidden, export, simulate).
    void CreateExportButtons();
    void UpdateExportButtons();
    // Saves lines as the CSV file "Torvan <testName>_yymmdd.csv" chosen in a
    // save dialog in UserDataDir; false when cancelled or not written.
    bool SaveTestLines(const QString& testName, const QStringList& lines);
    void UpdateStartDelayLabel();

    TFlightCtrlIntf* FCFIntf = nullptr;
    QString FIniFileName;
    QString FIniSection;
    bool FMotorControlsUpdating = false;
    TFC_MOTOR FStoredMotors;
    quint8 FTestMotor = 0;
    bool FTestRunning = false;
    bool FTestStopRequest = false;

private:
    friend class TRunKeyFilter;
    // Keys during a run: every press stops it and reaches no control (a
    // space on RUN would otherwise start the next run when released).
    bool RunKeyEvent(QObject* watched, QEvent* event);
    void UpdateKeyFilter();
    void RunStep(const std::function<void()>& step);
    void Schedule(qint64 at, std::function<void()> step, bool wakeOnStop);
    void CancelPending();
    void CountdownTick(qint64 end, std::function<void()> step);
    void Cleanup();
    void UpdateRunButton();
    void UpdateSettingsButtons();

    const TMotorChoice FMotorChoice;
    const TStopSignal FStopSignal;
    TTestClock* FClock;
    bool FRunActive = false;
    // EndRun was called; the clean-up is due.
    bool FEnding = false;
    bool FStepScheduled = false;
    bool FInStep = false;
    int FPendingId = 0;
    int FScheduleSeq = 0;
    bool FPendingWakesOnStop = false;
    std::function<void()> FPendingStep;
    bool FCloseAfterRun = false;
    bool FLogSuspendedByRun = false;
    bool FLogChildOpen = false;
    int FRunsEnded = 0;
    QObject* FKeyFilter = nullptr;
    QList<int> FKeysDown;
};
