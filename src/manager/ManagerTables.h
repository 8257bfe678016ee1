#pragma once
// The parts of the interface manager that need no device: the firmware state
// judged from a settings object with the message it leads to, the caption,
// colour and hints of an ESC button, and the selection rules of a click on
// an ESC button. The manager applies them; tests check them as tables.

#include "MsgLog.h"
#include "TorvanSConst.h"

#include <QString>
#include <array>

class TTorvan;

// Firmware state of an ESC as judged from the last read of its settings.
enum TFlashState : int {
    _FlashStateReadFailed = 0,
    _FlashStateUnknown = 1,
    _FlashStateErased = 2,
    _FlashStateTorvan = 3,
    _FlashStateUnsupportedRev = 4,
    _FlashStateUnsupportedMCU = 5,
    _FlashStatePriorRevNeedUpdate = 6,
    _FlashStateRevRemovedNeedUpdate = 7,
    _FlashStateRevForESCRemovedNeedUpdate = 8,
    _FlashStatePriorFlashFailed = 9,
    _FlashStateReserved10 = 10,
    _FlashIsWrongReleaseKind = 11,
};

inline const QString rsWrongReleaseKind = QStringLiteral("pre-release Rev31.x prototype sample");
inline const QString rsNoUpdateWrongReleaseKind =
    QStringLiteral("Sorry, %s seems to be a \"%s\" %s.\\n\\nIt is not possible to upgrade this ESC to a release version.");
inline const QString rsAppSupportsFwRev = QStringLiteral("This application supports firmware up to revision %d.%d.");
inline const QString rsFoundFirmwareRev = QStringLiteral("Found firmware revision: %s");
inline const QString rsPleaseGetLatestRev = QStringLiteral("Please get the latest revision of %s...");

// The state of a settings object by its read status and marks.
TFlashState FlashStateOf(const TTorvan& t);

// What CheckOnFlashStateAndAsk shows for a state.
struct TFlashStateAsk {
    enum TKind { None, Warning, WarningYesNo, Error } Kind = None;
    QString Text;            // line breaks expanded
    bool FlashOnYes = false;        // Yes means: flash the ESC
    bool UpdateCheckOnYes = false;  // Yes starts the manual update check
};
TFlashStateAsk FlashStateAskFor(TFlashState state, const QString& slotText, const TTorvan& t);

// What a read that got the settings section came to: the status line's
// text (slotText first) and, for settings that cannot be worked with, the
// problem, which the log gives the read in place of "OK".
struct TReadResultText {
    QString Status;
    QString Problem; // empty: a proper read
};
TReadResultText ReadResultTextFor(TFlashState state, const QString& slotText, const TTorvan& t);

// A slot's settings object can be worked with: read and decoded, and neither
// a prototype sample, nor marked failed flash or restored, nor too new.
bool IsUsableESC(const TTorvan& t);

// Caption, font colour and hints of one ESC button (the overview table's
// hint is the button's without the click help).
struct TESCButtonLook {
    QString Caption;
    TAlphaColor Color = 0;
    QString TableHint;
    QString ButtonHint;
};
// rec holds the slot's found/selected flags and the differences to the
// master (AnalyzeESCMasterSlaveData); isMaster: the slot is the master.
TESCButtonLook ESCButtonLookFor(int slot, const TESCrec& rec, const TTorvan& t, bool isMaster);

// One ESC's line in the report of a run over several ESCs: "ESC#n: " and
// its result, named once also when the result names the ESC itself. An ESC
// the run did not reach gets rsNotWritten, rsNotFlashed or rsNotVerified.
inline const QString rsNotWritten = QStringLiteral("Not written.");
inline const QString rsNotFlashed = QStringLiteral("Not flashed.");
inline const QString rsNotVerified = QStringLiteral("Not verified.");
// The result of an ESC whose settings did not read before its flash or verify.
inline const QString rsSetupReadFailed = QStringLiteral("setup read failed");
QString RunReportLine(int slot, const QString& result);
// Appends that line and a blank line to report.
void AddRunReportLine(QString& report, int slot, const QString& result);
// "ESC#n": how the program names ESC slot n to the user.
QString EscNumStr(int slot);

// The port timer: the first enumeration after a type change comes after
// PortScanFirstIntervalMs; then the timer runs again after the returned
// interval, or stops (0): it repeats only while the link found no port and
// Bluetooth LE is off. A type without a link has nothing to look for.
inline constexpr int PortScanFirstIntervalMs = 100;
inline constexpr int PortScanRepeatIntervalMs = 2000;
int PortScanNextIntervalMs(bool hasLink, int portCount, bool bluetoothLEenabled);

// The per-slot facts the selection rules read (index 0 is slot 1).
struct TESCSelection {
    std::array<bool, MaxESCs> Selected{};
    std::array<bool, MaxESCs> Usable{};
    std::array<bool, MaxESCs> ModeDiff{};
};
// The first selected slot, else 0.
int SelectedMaster(const TESCSelection& s);
// Applies a click on button `clicked` (1..8) to s.Selected. `master` is the
// master before the click (0 when none is selected). ModeDiff must hold the
// differences to the master as they are after an unusable master was
// unselected (the manager analyses before it asks).
void ApplyESCClick(TESCSelection& s, int master, int clicked, bool buttonRight, bool isShift);
