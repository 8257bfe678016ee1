#pragma once
// Everything below the window layer that asks or tells the user goes through
// this one service. The program installs the widget implementation; tests
// install a scripted one that records every call and answers as the test
// chose, so nothing ever waits for a person.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>

class QObject;

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TMsgDlgBtn {
    mbYes = 0, mbNo = 1, mbOK = 2, mbCancel = 3, mbAbort = 4, mbRetry = 5, mbIgnore = 6,
    mbAll = 7, mbNoToAll = 8, mbYesToAll = 9, mbHelp = 10, mbClose = 11
};

class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons)
    {
        for (TMsgDlgBtn b : buttons)
            FMask |= bit(b);
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (FMask & bit(b)) != 0; }
    constexpr void Include(TMsgDlgBtn b) { FMask |= bit(b); }
    constexpr bool IsEmpty() const { return FMask == 0; }
    constexpr uint16_t Mask() const { return FMask; }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;

private:
    static constexpr uint16_t bit(TMsgDlgBtn b) { return uint16_t(1u << unsigned(b)); }
    uint16_t FMask = 0;
};

// Modal results.
enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrClose = 8
};

// A file dialog request. Filter uses the "Description|*.ext|Description|*.ext" form.
struct TFileDialogRequest {
    QString Title;
    QString Filter;
    QString DefaultExt;   // without the dot
    QString InitialDir;
    QString FileName;     // proposed name
    bool MustExist = false;        // open: existing files only
    bool OverwritePrompt = false;  // save: ask before overwriting
};

// The progress panel: an animated bar while waiting for a device, or a bar
// counting from 0 to a maximum.
enum TInfoMode { _waiting = 0, _progress = 1 };

// Called when the user cancels the panel; sender is the panel (nullptr when
// no widget shows it).
using TInfoAbortEvent = std::function<void(QObject* sender)>;

// What the progress panel shows when it opens. The info API (FrameInfo.h)
// keeps the panel's state; the service only shows it.
struct TInfoPanelRequest {
    QString Caption;            // window caption; empty: the panel's own ("Info")
    TInfoMode Mode = _progress;
    int MaxValue = 100;
    QString Text;
    bool CanAbort = false;      // Cancel and screenshot buttons
    TInfoAbortEvent OnCancel;   // the user pressed Cancel; the panel stays open
};

// The flash confirmation: what is on the ESC, what will be flashed and any
// warning. A severe warning leaves only No to answer.
struct TConfirmFlashRequest {
    QString SevereWarning;
    QString Warning;
    QString ConfirmFlashMsg;
    QString FlashToInfo;
    QString FlashToDetail;
};

// The flash assistant as its dialog shows it. The choosing and filtering
// live with the caller (no widgets there); the dialog shows these texts and
// items and hands every choice of the user back.
class TFlashAssistantView {
public:
    virtual ~TFlashAssistantView() = default;
    // The dialog's component name ("Flash_Assistant_for_Target_ESC_No_2").
    virtual QString FrameName() const = 0;
    virtual QString TargetText() const = 0;   // "Target ESC #2:"
    virtual QString LayoutText() const = 0;
    virtual QString RevisionText() const = 0;
    virtual QString ModeText() const = 0;
    virtual uint32_t ModeColor() const = 0;   // 0xAARRGGBB
    // The three selectors (layout, mode, revision) and the image list.
    virtual QStringList LayoutItems() const = 0;
    virtual int LayoutIndex() const = 0;
    virtual QStringList ModeItems() const = 0;
    virtual int ModeIndex() const = 0;
    virtual QStringList RevisionItems() const = 0;
    virtual int RevisionIndex() const = 0;
    virtual QStringList ListItems() const = 0;
    // The user picked an item of a selector (its close-up): the lists are refilled.
    virtual void ChooseLayout(int index) = 0;
    virtual void ChooseMode(int index) = 0;
    virtual void ChooseRevision(int index) = 0;
    // A selector drops down: it preselects the ESC's own item.
    virtual void DropDownLayout() = 0;
    virtual void DropDownMode() = 0;
    virtual void DropDownRevision() = 0;
    // OK with the selected list row (-1: none): true when the dialog may
    // close with OK; false when the user was told to select an image first.
    virtual bool Accept(int row) = 0;
};

class TUiService {
public:
    virtual ~TUiService() = default;

    // A message box; returns the modal result of the button chosen
    // (mrCancel or mrNone when the box was closed otherwise).
    virtual int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                           TMsgDlgBtn defaultButton) = 0;

    // One-line text entry; true when confirmed (value then holds the entry).
    virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;

    // File dialogs; true when confirmed (fileName then holds the chosen path).
    virtual bool OpenFileDialog(const TFileDialogRequest& request, QString& fileName) = 0;
    virtual bool SaveFileDialog(const TFileDialogRequest& request, QString& fileName) = 0;

    // The one progress panel, shown without waiting; false when it could not
    // be shown. Progress updates and closing let pending events run, which is
    // how a Cancel click reaches a running operation. Use the info API
    // (FrameInfo.h) rather than these.
    virtual bool ShowInfoPanel(const TInfoPanelRequest& request) = 0;
    virtual void SetInfoPanelProgress(int value) = 0;
    virtual void SetInfoPanelText(const QString& text) = 0;
    virtual void CloseInfoPanel() = 0;
    // The operation asked whether the open panel was cancelled.
    virtual void InfoPanelPolled() {}

    // The flash confirmation; true only when Yes was chosen. A service
    // without it never confirms.
    virtual bool ConfirmFlash(const TConfirmFlashRequest&) { return false; }
    // The flash assistant; mrOk (the view holds the choice), mrIgnore (pick
    // a file instead) or mrCancel, which a service without it answers.
    virtual int ShowFlashAssistant(TFlashAssistantView&) { return mrCancel; }
};

// The installed service. Without one, a cautious default answers every
// question with "no"/cancel and writes the texts to the debug output.
TUiService& Ui();
// Installs a service (not owned); nullptr restores the default.
void SetUiService(TUiService* service);
