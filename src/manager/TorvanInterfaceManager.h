#pragma once
// The one object between the user interface and the ESCs: it owns the links
// of the interface types (12: 4-way adapter, 13: direct bootloader adapter,
// 14: flight controller), the settings objects of ESC slots 1 to 8 with
// their status records and music, a working and a clipboard settings object,
// and the port timer. It never touches a control: what the window must show
// is announced through its signals, and questions and messages go through
// the UI service.
//
// TorvanInterfaceManager.cpp: objects, settings file, events, properties.
// TorvanInterfaceManagerConnect.cpp: interface type, ports, connecting.
// TorvanInterfaceManagerRead.cpp: reading setups, scanning, selecting.
// TorvanInterfaceManagerFlashState.cpp: the firmware state and its questions.
// ManagerTables.cpp: the pure tables (captions, colours, selection, states).
//
// Re-entry: clicks, timers and the connection-lost event arrive inside the
// blocking waits of the links. The actions (the Btn operations, a click on
// an ESC button, a type change, a port enumeration, the port timer, the
// connection-lost handling) share one busy flag: a second action while one
// runs is refused, never nested. The device operations the pages call
// directly (connect, read, scan, disconnect) mark the manager busy as well,
// without refusing their own nested calls. A lost connection is handled
// once nothing runs any more.

#include "ManagerTables.h"
#include "MsgDialogs.h"
#include "MusicNotes.h"
#include "SerialInterfaceConst.h"
#include "Torvan.h"
#include "TorvanSConst.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;
class TEscLink;
class TFlightCtrlIntf;
class TMemIniFile;
class TTVBInterface;
class TUniSerialInterface;

inline const QString rsPowerDownESCafterFlash = QStringLiteral(
    "After flashing an ESC, it is mandatory to restart the ESC by\\ndisconnecting and reconnecting the power "
    "connection before use!");
inline const QString rsConnectToInterfaceDevice = QStringLiteral("Connect to Interface/Device:");
inline const QString rsInterfaceConnected = QStringLiteral("Interface connected.");
inline const QString rsDisconnectInterfaceDevice = QStringLiteral("Disconnect Interface/Device:");
inline const QString rsInterfaceDeviceNotConnected = QStringLiteral("Interface/Device not connected.");

class TTorvanInterfaceManager : public QObject {
    Q_OBJECT
public:
    explicit TTorvanInterfaceManager(QObject* owner = nullptr);
    ~TTorvanInterfaceManager() override;

    // -- objects, settings and events (TorvanInterfaceManager.cpp)
    bool InitFirmware();
    // The application settings file (MainIni) unless another file is given.
    void ReadIniSettings(TMemIniFile* ini = nullptr);
    void WriteIniSettings(TMemIniFile* ini = nullptr);
    void SetupToControls();
    void UpdateCopyPasteBtnVisibility();
    void SetInterfacePanelVisiblity();
    void DisableUpdateControls();
    void EnableUpdateControls();
    void EnableControls(bool Enable);
    void DoUpdateMergeSettings();
    // The slot whose settings the working object holds with changes that are
    // not written yet (the setup page's edits, a paste, a setup file, the
    // music editor); 0 when it holds what was last loaded from its slot.
    int UnwrittenChangesSlot() const;
    // Every slot with changes that are not on its ESC: the working object's
    // and those whose stored settings a setup file or the music editor set
    // without writing them. In slot order.
    QList<int> UnwrittenChangesSlots() const;
    // Asked before an action that loads settings anew: true when it drops
    // nothing that is not written yet, or the user agrees to drop it (a
    // Yes/No question, No by default). happens: what the action does ("...
    // reads the settings again from the ESCs"); ifNo: what No leaves, with
    // %s for the ESCs Write Setup writes the changes to. reread: the slots
    // whose stored settings the action reads again; work: it loads the
    // working object anew.
    bool MayDropUnwrittenChanges(const QString& happens, const QString& ifNo, const QList<int>& reread = AllSlots(),
                                 bool work = true);
    static QList<int> AllSlots();
    // Every usable ESC is selected and no other: the selection the flash
    // page takes when it is shown.
    bool AllValidSelected() const;

    // -- interfaces, ports and connection (TorvanInterfaceManagerConnect.cpp)
    bool InterfaceConnected() const;
    bool DeviceConnected() const;
    bool InterfaceMultiESCEnabled() const;
    uint8_t GetMaxESCNumToCheck() const;
    TConnectionMode DeviceConnectionMode() const;
    bool SetESCInterfacetype(TESCInterfaceType Value);
    bool EnumComPorts(bool ShowErrors, bool TimerMode);
    bool GetComPortList(QStringList& List) const;
    bool GetBaudrateList(QStringList& List, bool Extended) const;
    void SetSerialBaudrate(int NewBaudrate);
    void StoreInterfacePort();
    void RestoreInterfacePort();
    bool DoConnectInterface(bool ShowErrors);
    bool DoConnectDevice(bool ShowErrors, bool ForceConnect);
    bool DoFullConnect(bool ShowErrors);
    bool DoCheckDeviceIsPresent(bool ShowErrors);
    // The user's disconnect (Disconnect, closing the window, a type or tab
    // change) takes the replug its box after a flash asks for as no loss;
    // the program's own (after a loss, in a flash's repair) does not.
    enum class TDisconnectBy { User, Program };
    bool DoDisconnectInterface(TDisconnectBy By = TDisconnectBy::User);
    bool DoBtnConnect();
    bool DoBtnDisconnect();
    void ResetInterfaceData();
    void ClearMultiESC(int First, int Last);
    void UpdateInterfaceConnectionState();
    void UpdateMultiESCButtonVisibility();
    bool AbortConfirmBLEFlashWarning();
    // The handlers installed on the links.
    void DoDeviceDataFlow(bool Data_write, bool Data_on);
    void DoInterfaceConnectionLost(QObject* Sender);

    // -- writing setups, setup files, copy and paste (TorvanInterfaceManagerWrite.cpp, TorvanInterfaceManagerFiles.cpp)
    // Writes every selected ESC: the master gets every group of the working
    // object, a slave the groups of the merge options (MasterSlaveMode); or
    // each ESC its own stored settings (individual mode). It stops at the
    // first ESC that fails; the report names every selected ESC, those after
    // the failure as not written.
    bool WriteSetupAll(bool MasterSlaveMode);
    // Reads the current ESC, merges the flagged groups of the working object
    // into a copy of what it holds, writes that, reads it back and compares.
    bool WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle, bool MergeLED, bool MergeCurrentSenseCal,
                    bool MergeMusic, bool ShowErrors);
    // Writes one 192-byte settings block into the current ESC, enciphered
    // when the ESC keeps its settings so.
    bool WriteDeviceSetupSection(const QByteArray& Buff);
    // The proposed name of a setup file of aTorvan, dated today.
    static QString DefaultSetupFileName(const TTorvan& aTorvan, bool IsMultiple);
    bool CreateSetupFileName(QString& FileName, const TTorvan& aTorvan, bool IsMultiple);
    // Writes section "ESC<ESCNum>" of the file; other sections stay. False
    // (and the old file whole) when the file cannot be written.
    bool SaveSetupToIniFile_Multiple(const QString& IniFileName, TTorvan& aTorvan, uint8_t ESCNum);
    bool ReadSetupFromIniFile_Multiple(const QString& FileName, TTorvan& aTorvan, uint8_t ESCNum, bool& DataAvailable,
                                       bool& ESCLayoutRevMatch);
    void DoSaveSetupToIniFile();
    void DoSaveMultipleESCSetupToIniFile();
    void DoReadSetupFromIniFile();
    void DoReadMultipleESCSetupFromIniFile();
    void CopyTorvan();
    void PasteTorvan();
    bool DoShowMusicEditor();
    // The multi-ESC music editor lives in a layer above the manager; it
    // plugs itself in here. Its arguments: status records, working object,
    // stored objects, music records, current slot, per-ESC mode and the
    // three music options; true when closed with OK.
    using TShowMusicEditorAll = std::function<bool(TESCArray*, TTorvan*, TTorvanArray*, TTorvanMusicAr*, uint8_t, bool,
                                                   bool*, bool*, bool*)>;
    static void SetShowMusicEditorAll(TShowMusicEditorAll Editor);

    // -- reading setups, scanning and selecting (TorvanInterfaceManagerRead.cpp)
    void DoBtnReadSetup();
    bool ReadSetupCurrentESC(bool ShowMsg);
    bool ReadDeviceSetupSection(bool ShowError);
    void DoBtnCheckMultiESC(bool ReflashFailedTargets);
    bool CheckMultiESC(int First, int Last, bool ShowInfo);
    void AnalyzeESCMasterSlaveData();
    void UpdateMultiESCInfo();
    bool GenerateMultiESCInfo(QString& aInfoMsg);
    void DoBtnESC_MouseDown(int CurrentBtnNum, bool ButtonRight, bool IsShift);
    void SetCurrentESCNum(uint8_t Value, bool LoadWorkSpace);
    void DeSelectESCAll();
    void SelectESCAllValid();
    void SingleSelectESC(int ESCNum);
    int GetESCSelectedMaster() const;
    int GetESCLastSelected() const;
    int GetESCFirstTargetFound() const;
    int GetESCSelectedMasterOrFirstTarget() const;
    bool CurrentESCisMaster() const;
    int GetSelectedESCCount() const;
    int GetESCTargetsCount() const;
    int GetWrongDeviceBrandTargetsCount() const;
    void ClearESCLastResults();

    // -- firmware state (TorvanInterfaceManagerFlashState.cpp)
    bool CheckInTargetFlashState();
    bool CheckOnFlashStateAndAsk();
    // What CheckOnFlashStateAndAsk came to: nothing shown; a box that told
    // why the ESC cannot be worked with as it is (or offered the update
    // check); the user's Yes or No to flashing it.
    enum class TFlashStateAnswer { NothingShown, Told, FlashWanted, FlashDeclined };
    TFlashStateAnswer AskOnFlashState();
    TFlashState TargetFlashState() const { return FTargetFlashState; }

    // -- properties
    TUniSerialInterface* UniSerialInterf() const { return FUniSerialInterf; }
    TTVBInterface* TVBInterf() const { return FTVBInterf; }
    TFlightCtrlIntf* CfIntf() const { return FCfIntf; }
    TTorvan& TorvanClipbrd() { return FTorvanClipbrd; }
    TTorvan& TorvanWork() { return FTorvanWork; }
    TESCArray& ESCs_stored() { return FESCs_stored; }
    TTorvanArray& Torvan_stored() { return FTorvan_stored; }
    TTorvanMusicAr& TorvanMusicAr() { return FTorvanMusicAr; }
    uint8_t CurrentESCNum() const { return FCurrentESCNum; }
    uint8_t GetCurrentESCNum() const { return FCurrentESCNum; }
    TTorvan& TorvanStored() { return FTorvan_stored[FCurrentESCNum]; }
    QString GetESCNumStr() const;
    QString LastResultMsg() const { return FLastResultMsg; }
    void SetLastResultMsg(const QString& Value);
    QString AllFlashResults() const { return FAllFlashResults; }
    QString AllVerifyResults() const { return FAllVerifyResults; }
    TESCInterfaceType ESCInterfaceType() const { return FESCInterfaceType; }
    bool ShowSuccessMsg() const { return FShowSuccessMsg; }
    void SetShowSuccessMsg(bool Value) { FShowSuccessMsg = Value; }
    bool MergeMotorDir() const { return FMergeMotorDir; }
    void SetMergeMotorDir(bool Value);
    bool MergeThrottle() const { return FMergeThrottle; }
    void SetMergeThrottle(bool Value);
    bool MergeLED() const { return FMergeLED; }
    void SetMergeLED(bool Value);
    bool MergeCurrentSenseCalibration() const { return FMergeCurrentSenseCalibration; }
    void SetMergeCurrentSenseCalibration(bool Value);
    bool MergeMusic() const { return FMergeMusic; }
    void SetMergeMusic(bool Value);
    bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
    void SetPlaybackMinusOneOctave(bool Value) { FPlaybackMinusOneOctave = Value; }
    bool ShowSpacesInMusicScript() const { return FShowSpacesInMusicScript; }
    void SetShowSpacesInMusicScript(bool Value) { FShowSpacesInMusicScript = Value; }
    bool ShowNumeratorInMusicScript() const { return FShowNumeratorInMusicScript; }
    void SetShowNumeratorInMusicScript(bool Value) { FShowNumeratorInMusicScript = Value; }
    bool ESCwasFlashedInCurrentIFConnection() const { return FESCwasFlashedIncurrentIFConnection; }
    bool RebootF7FCOnDisconnect() const;
    void SetRebootF7FCOnDisconnect(bool Value);
    int ExtendedWaitTimeOnFCconnect() const;
    void SetExtendedWaitTimeOnFCconnect(int Value);
    bool AutoSetDTR_RTS() const;
    void SetAutoSetDTR_RTS(bool Value);
    bool TestPortOnEnum() const { return FTestPortOnEnum; }
    void SetTestPortOnEnum(bool Value);
    bool UseHidDevices() const { return FUseHidDevices; }
    void SetUseHidDevices(bool Value) { FUseHidDevices = Value; }
    bool AutoPortScan() const { return FAutoPortScan; }
    void SetAutoPortScan(bool Value) { FAutoPortScan = Value; }
    bool DontShowBLEFlashWarning() const { return FDontShowBLEFlashWarning; }
    void SetDontShowBLEFlashWarning(bool Value) { FDontShowBLEFlashWarning = Value; }
    bool BluetoothLEenabled() const;
    void SetBluetoothLEenabled(bool Value);
    int BluetoothLEScanTime() const;
    void SetBluetoothLEScanTime(int Value);
    int BluetoothLE_MTU() const;
    void SetBluetoothLE_MTU(int Value);
    bool BLEselected() const;
    int ConnectDeviceRetry();
    void SetConnectDeviceRetry(int Value);
    qint64 LastServerTime() const { return FLastServerTime; }
    int Baudrate() const;
    void SetBaudrate(int Value) { SetSerialBaudrate(Value); }
    int PortCount() const;
    int PortIndex() const;
    void SetPortIndex(int Value);
    QString Port() const;
    void SetPort(const QString& Value);
    bool IsComPortsEnumerating() const { return FIsComPortsEmuerating; }
    QTimer* ComportListTimer() const { return FComportListTimer; }
    // An action is running (see the header comment).
    bool Busy() const { return FBusyDepth > 0; }

    // Per link answers about the connected ESC.
    bool BootloaderIs_64k() const;
    int GetDeviceFlashSize() const;
    uint16_t GetDeviceFlashPageSize() const;
    int GetDeviceFlashSizeForApp() const;
    uint16_t GetMCUidRaw() const;
    TFirmwareBrand GetDeviceBrand() const;
    uint8_t DeviceBootloaderRevRaw() const;
    uint8_t DeviceBootloaderRev() const;
    uint16_t GetDeviceIDConnected() const;
    QString GetDeviceMCU32Pref() const;
    QByteArray LastReadSetupMem() const { return FLastReadSetupMem; }

signals:
    void OnDeviceDataFlow(bool Data_write, bool Data_on);
    void OnInterfaceConnectionLost(QObject* Sender);
    void OnUpdateInterfaceConnectionState();
    void OnSetupToControls();
    void OnUpdateCopyPasteBtnVisibility();
    void OnUpdateMultiESCInfo();
    void OnUpdateMultiESCButtonVisibility();
    void OnESCInterfacetypeChange();
    void OnUpdateInterfacePanelVisiblity();
    void OnUpdateLastResultMsg(const QString& ALastResultMsg);
    void OnUpdateControlsDisable(bool Disable);
    void OnAfterEnumComports();
    void OnEnableControls(bool Enable);
    void OnBeforeEnumComports();

public:
    // -- flashing and verifying (TorvanInterfaceManagerFlash.cpp, TorvanInterfaceManagerVerify.cpp)
    // Refusals inside a flash set the last-result text and end the running
    // action with the silent abort; Flash and Verify catch it per ESC and
    // count that ESC as failed. A flash never runs inside another one. The
    // reason of a refused or failed flash stays in the status line after
    // the read or scan that ends the run; the Flash action also shows it in
    // a box, the flash page in its report at the end.
    //
    // A flash acts on the ESC that was current when it started: when the
    // connection has to be made again, that ESC is taken again and its
    // settings read anew before any check.
    void DoFlashTorvan();
    bool Flash();
    // The flash of the current slot with its questions: above 0 flashed,
    // 0 failed, -1 aborted, refused or answered No.
    int FlashESC();
    bool FlashTorvan_BinStringTorvan32(const QByteArray& CodeMem, const QString& SourceDesc);
    bool FlashTorvan_HexFile(const QString& FileName);
    // The flash page's road: no questions, its own image per ESC.
    bool FlashTorvan_BinStringTorvan32_New_Prepare();
    bool FlashTorvan_BinStringTorvan32_New(const QByteArray& CodeMem, bool KeepSettings);
    bool FlashTorvan_BinStringTorvan32_New_Finish(bool NoErrorsOccured);
    // What the flash page's run tells the manager for the report of its
    // finish step: the current ESC's settings did not read before its flash
    // or verify; the hex file chosen for ESC Slot could not be read; the run
    // stopped before ESC Slot.
    void NoteRunSetupReadFailed(int Slot, bool Verify);
    void NoteRunHexFileUnreadable(int Slot, bool Verify);
    void NoteRunNotReached(int Slot, bool Verify);
    bool WriteDeviceFull(const QByteArray& FlashStr, bool Verify);
    // Adapts the image's settings section to the connected ESC; true when changed.
    bool PatchTorvan32HexFile(QByteArray& FlashStr);
    bool Flashing() const { return FFlashing; }

    // After the Verify action the status line tells what the verify came
    // to for the last ESC it worked on, not what the read that follows found.
    void DoVerifyTorvan();
    bool Verify();
    bool VerifyFlashMemoryArm_Prepare();
    bool VerifyFlashMemoryArm(const QByteArray& MemFlashFile, bool& UserAborted);
    bool VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted);
    bool VerifyDeviceFlash(const QByteArray& FlashStr, int StartAddress, bool* PUserAborted, bool Verbose);
    bool EraseChip(bool Verify, bool ShowProgress, bool Silent);
    bool EraseSetupPage();
    bool EraseSinglePage(int Address);
    // Erases FirstPage to LastPage (downwards when LastPage < FirstPage);
    // stops at the first page that fails.
    bool EraseMultiplePages(int FirstPage, int LastPage);
    bool ReadDeviceFlash(QByteArray& FlashMem, int StartAddress, int len);
    bool ReadDeviceFlashSize(int& FSize);
    bool WriteDeviceFlash(const QByteArray& FlashStr, int StartAddress);

private:
    // Marks one action as running; refused (Acquired false) while anything runs.
    class TAction {
    public:
        explicit TAction(TTorvanInterfaceManager& m, bool refuseWhenBusy = true);
        ~TAction();
        TAction(const TAction&) = delete;
        TAction& operator=(const TAction&) = delete;
        bool Acquired() const { return FAcquired; }

    private:
        TTorvanInterfaceManager& FManager;
        bool FAcquired;
        // An error that waits for the end of the action (a port that
        // vanished) is told after it, not from inside.
        TDeferredErrorHold FErrorHold;
    };
    // A device operation: busy for its duration, nested calls allowed.
    struct TOperation : TAction {
        explicit TOperation(TTorvanInterfaceManager& m) : TAction(m, false) {}
    };

    // The link of the current interface type; nullptr for 15.
    TEscLink* Link() const;
    void DoOnEnumComPortsTimer();
    bool EnumComPortsImpl(bool ShowErrors, bool TimerMode);
    void HandleConnectionLost();
    // A link's port whose device vanished reports the link's connection lost.
    void WatchPortsForVanish();
    // The current link's serial port is open on a device that is there.
    bool LinkPortPresent() const;
    void DoBtnCheckMultiESCImpl(bool ReflashFailedTargets);
    // A connect that failed tells it in the status line: with the message it
    // showed, else with fallback.
    void NoteConnectFailed(const QString& shown, const QString& fallback);
    TESCSelection SelectionFacts() const;
    void ApplySelection(const TESCSelection& s);

    TTorvan FTorvanClipbrd;
    TTorvan FTorvanWork;
    // The working object as it was last loaded from slot FWorkLoadedSlot
    // (0: none yet): what it holds beyond that are the unwritten changes.
    TTorvan FWorkLoaded;
    int FWorkLoadedSlot = 0;
    // The slots whose stored settings hold what a file or the music editor
    // put there and no ESC holds yet; forgotten when the slot is read from
    // its ESC or cleared.
    QSet<int> FStoredUnwritten;
    // Marks slot when its stored settings now differ from before.
    void NoteStoredUnwritten(int slot, const TTorvan& before);
    void ForgetStoredUnwritten(int slot) { FStoredUnwritten.remove(slot); }
    TTVBInterface* FTVBInterf = nullptr;
    TFlightCtrlIntf* FCfIntf = nullptr;
    TUniSerialInterface* FUniSerialInterf = nullptr;
    uint8_t FCurrentESCNum = 1;
    TESCInterfaceType FESCInterfaceType = _InterfaceInvalid;
    TESCArray FESCs_stored;
    TTorvanArray FTorvan_stored;
    TTorvanMusicAr FTorvanMusicAr;
    QString FLastResultMsg;
    QTimer* FComportListTimer = nullptr;
    TFlashState FTargetFlashState = _FlashStateUnknown;
    bool FESCwasFlashedIncurrentIFConnection = false;
    QByteArray FLastReadSetupMem;
    bool FPlaybackMinusOneOctave = true;
    bool FShowSpacesInMusicScript = true;
    bool FShowNumeratorInMusicScript = true;
    bool FMergeLED = false;
    bool FMergeMusic = false;
    bool FMergeThrottle = true;
    bool FMergeMotorDir = false;
    bool FMergeCurrentSenseCalibration = false;
    bool FShowSuccessMsg = true;
    QString FAllFlashResults;
    QString FAllVerifyResults;
    bool FTestPortOnEnum = false;
    bool FAutoPortScan = false;
    bool FUseHidDevices = false;
    bool FIsComPortsEmuerating = false;
    bool FDontShowBLEFlashWarning = false;
    int FConnectDeviceRetry = 5;
    qint64 FLastServerTime = 0;
    int FBusyDepth = 0;
    bool FConnectionLostPending = false;
    QObject* FLostSender = nullptr;
    QString FConnectFailedMsg; // the status text of the last connect that failed
    int FConnectFailNotes = 0;  // NoteConnectFailed calls so far

    // -- writing setups, setup files, copy and paste (TorvanInterfaceManagerWrite.cpp, TorvanInterfaceManagerFiles.cpp)
    // The trial merge of Source into Dest with its question: false when the
    // user declines adapting values across revisions; a mode mismatch shows
    // its error and aborts the running action.
    bool ConfirmMerge(TTorvan& Dest, const TTorvan& Source, bool MergeName, bool MergeMotorDir, bool MergeThrottle,
                      bool MergeLED, bool MergeCurrentSenseCal, bool MergeMusic);

    // flashing and verifying
    // Flash and Verify: FlashESC or VerifyESCHeld on each slot selected when it
    // starts. A run that stops before its last slot ends with one report
    // that names every slot: what each got, and those not reached. reason:
    // why the run's last ESC failed (empty: it did not, or nothing says
    // why); it is the status line's text after the rescan. last: what the
    // last ESC the run got to came to, as its line in a report (empty when
    // the run got to none).
    bool RunSelectedSlots(bool verify, QString* reason = nullptr, QString* last = nullptr);
    // The verify of the current slot; its report waits in FAllVerifyResults.
    // 1 verified, 0 not verified or its repair flash failed, -1 nothing done,
    // nothing to compare, cancelled or repaired, -2 refused.
    int VerifyESCHeld(bool& UserAborted);
    // Ends the flash with text as its reason (see above). tell false: the
    // user was shown what failed already.
    [[noreturn]] void RefuseFlash(const QString& text, bool tell = true);
    // Why the ESC at hand was not flashed or verified (FlashESC's own
    // refusals, the verify's before its compare): the status line and its
    // result.
    void NoteFlashRefused(const QString& text);
    // Runs one flash of either road; an abort from below (a box shown
    // already) leaves its text as the reason too.
    bool RunFlashRoad(bool flashPage, const std::function<bool()>& body);
    // Connects the current ESC for its flash (see above); refuses the flash
    // when it cannot be reached, or when settings that were read before the
    // connection was made again no longer read.
    void ConnectFlashTarget();
    // The two roads' bodies inside RunFlashRoad.
    bool FlashImageAsked(const QByteArray& CodeMem, const QString& SourceDesc);
    bool FlashImageQuiet(const QByteArray& CodeMem, bool KeepSettings);
    bool AskHexFile(QString& FileName);
    // False when the device went in the pause before the connect.
    bool ReconnectAfterSettingsErase(int slot, bool showInfo, bool singleSelect);
    QString WriteFlashAndCheck(const QByteArray& CodeMem, const TTorvan& h, int slot, const QString& slotText);
    bool KeepSettingsAfterFlash(TTorvan& kept, bool ask, const QString& flashedText, QString& text);
    bool FFlashing = false;
    bool FFlashPageRoad = false; // the running flash is the flash page's
    bool FFlashRefused = false;  // RefuseFlash gave the running flash its reason
    // The ESC a flash or verify is about: its result is noted there, also
    // when a reconnect on the way has moved the current slot (0: the current).
    int FResultSlot = 0;
    int ResultSlot() const { return FResultSlot > 0 ? FResultSlot : FCurrentESCNum; }
    // The user ended the ESC at hand (No to a question, Cancel in a dialog).
    bool FUserStopped = false;
    // The verify of the ESC at hand became the repair flash the user accepted, which succeeded.
    bool FRepairFlashed = false;
    // The last full write: the connection went during it (not after a
    // failure the link had found), and whether it had begun to change the ESC.
    bool FFullWriteCutByLoss = false;
    bool FFullWriteTouched = false;
    bool FVerifyComparedNothing = false; // the last verify's file held no firmware

    // The ESCs a Flash or Verify action could not reach or read, and whether
    // it told the user so in a box; the ESCs whose firmware state it told or
    // asked about; whether its scan found no ESC at all. The read that
    // follows the action does not tell the same a second time.
    class TToldFailures {
    public:
        explicit TToldFailures(TTorvanInterfaceManager& m) : FManager(m), FOuter(m.FToldFailures)
        {
            m.FToldFailures = this;
        }
        ~TToldFailures() { FManager.FToldFailures = FOuter; }
        TToldFailures(const TToldFailures&) = delete;
        TToldFailures& operator=(const TToldFailures&) = delete;
        void Note(int slot) { FSlots.insert(slot); }
        bool Failed(int slot) const { return FSlots.contains(slot); }
        bool Told(int slot) const { return Failed(slot) && !FShown.Text().isEmpty(); }
        void NoteStateTold(int slot) { FStateTold.insert(slot); }
        bool StateTold(int slot) const { return FStateTold.contains(slot); }
        void NoteNoEscFound() { FNoEscFound = true; }
        bool NoEscFound() const { return FNoEscFound; }

    private:
        TTorvanInterfaceManager& FManager;
        TToldFailures* FOuter;
        QSet<int> FSlots;
        QSet<int> FStateTold;
        bool FNoEscFound = false;
        TFailureTextCapture FShown;
    };
    TToldFailures* FToldFailures = nullptr;
    // Slot could not be reached or read (noted while a Flash or Verify action runs).
    void NoteReachFailed(int slot);
    // The firmware state of slot was told or asked about (likewise).
    void NoteFlashStateTold(int slot);
    // Reads the master again after a Flash or Verify action, for the pages;
    // quietly when told says its failure was told already, without judging
    // its firmware state again when that was told; not at all when the
    // action's scan found no ESC.
    void ReadBackAfterRun(const TToldFailures& told);
    // The read after an action leaves the firmware state to the pages and
    // the status line: no box, no question.
    bool FFlashStateToldAlready = false;
    // The read after an action keeps to the log a failure the action told.
    bool FReadFailureToldAlready = false;
};
