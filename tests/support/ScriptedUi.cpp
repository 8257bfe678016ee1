/*
 * Plays the user for tests: the dialog calls record themselves in FCalls first and then return at
 * once with the next scripted answer, or with a fallback when the queue is empty. The info panel
 * is only state in FPanel, which the progress, text and poll calls change while it is open;
 * reaching a set progress or poll count presses its Cancel. Hooks run between the recording and
 * the answer.
 */
#include "ScriptedUi.h"

#include <algorithm>

QStringList TScriptedUi::MessageTexts() const
{
    QStringList r;
    for (const auto& c : FCalls)
        if (c.kind == TUiCall::Message)
            r << c.Text;
    return r;
}

int TScriptedUi::RemovedNotices() const
{
    // Counts by the wording of the message, so a change of that text in the program makes this 0.
    return int(MessageTexts().filter(QStringLiteral("removed from System!")).size());
}

// Drops the script as well as the record: unused answers, hooks and defaults would otherwise reach
// into the next test. An open panel vanishes without an InfoClose entry.
void TScriptedUi::Clear()
{
    FCalls.clear();
    FAnswers.clear();
    FInputs.clear();
    FFiles.clear();
    FPanel = TScriptedInfoPanel();
    FInfoTexts.clear();
    FCancelAtProgress.reset();
    FCancelAtPoll.reset();
    FConfirms.clear();
    FConfirmDefault = false;
    FAssistants.clear();
    FAssistantDefault = nullptr;
    FOnConfirm = nullptr;
    FOnMessage = nullptr;
    FConfirmCount = 0;
}

int TScriptedUi::MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    TUiCall call;
    call.kind = TUiCall::Message;
    call.Text = msg;
    call.Type = type;
    call.Buttons = buttons;
    call.DefaultButton = defaultButton;
    FCalls << call;
    // Called before the queue is read, so an answer that the hook adds to an empty queue already
    // serves this message.
    if (FOnMessage)
        FOnMessage(call);
    if (!FAnswers.empty()) {
        const int r = FAnswers.front();
        FAnswers.pop_front();
        return r;
    }
    // Without a script the most cautious button wins: Yes, No and Cancel give mrCancel, Yes and No
    // give mrNo. The default button is recorded but has no say.
    if (buttons.Contains(mbCancel))
        return mrCancel;
    if (buttons.Contains(mbNo))
        return mrNo;
    if (buttons.Contains(mbIgnore))
        return mrIgnore;
    return mrOk;
}

bool TScriptedUi::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    TUiCall call;
    call.kind = TUiCall::Input;
    call.Text = prompt;
    call.File.Title = caption;
    FCalls << call;
    if (FInputs.empty())
        return false;
    const auto v = FInputs.front();
    FInputs.pop_front();
    // An entry without a value means that the user cancels; value stays untouched, as with an
    // empty queue.
    if (!v)
        return false;
    value = *v;
    return true;
}

// Open and save dialogs draw on the same queue, so a test must queue its names in the order in
// which the dialogs appear, whatever their kind.
bool TScriptedUi::NextFile(const TFileDialogRequest& request, TUiCall::Kind kind, QString& fileName)
{
    TUiCall call;
    call.kind = kind;
    call.Text = request.Title;
    call.File = request;
    FCalls << call;
    if (FFiles.empty())
        return false;
    const auto v = FFiles.front();
    FFiles.pop_front();
    if (!v)
        return false;
    fileName = *v;
    return true;
}

bool TScriptedUi::OpenFileDialog(const TFileDialogRequest& request, QString& fileName)
{
    return NextFile(request, TUiCall::OpenFile, fileName);
}

bool TScriptedUi::SaveFileDialog(const TFileDialogRequest& request, QString& fileName)
{
    return NextFile(request, TUiCall::SaveFile, fileName);
}

int TScriptedUi::InfoOpenCount() const
{
    return int(std::count_if(FCalls.begin(), FCalls.end(), [](const TUiCall& c) { return c.kind == TUiCall::InfoOpen; }));
}

bool TScriptedUi::PressInfoCancel()
{
    // True means that Cancel could be pressed, even if the request has no handler. The panel is
    // not closed here; that is left to CloseInfoPanel.
    if (!FPanel.Open || !FPanel.Request.CanAbort)
        return false;
    if (FPanel.Request.OnCancel)
        FPanel.Request.OnCancel(nullptr);
    return true;
}

bool TScriptedUi::ShowInfoPanel(const TInfoPanelRequest& request)
{
    TUiCall call;
    call.kind = TUiCall::InfoOpen;
    call.Text = request.Text;
    call.Info = request;
    FCalls << call;
    // A fresh panel, so that progress and polls of an earlier one do not count toward this one.
    FPanel = TScriptedInfoPanel();
    FPanel.Open = true;
    FPanel.Request = request;
    FPanel.Text = request.Text;
    if (!request.Text.isEmpty())
        FInfoTexts << request.Text;
    return true;
}

void TScriptedUi::SetInfoPanelProgress(int value)
{
    if (!FPanel.Open)
        return;
    FPanel.Progress = value;
    // At or above, because progress may jump: with 50 set, reports of 40 and 60 cancel at 60. The
    // limit is cleared before the press, so that it works once even if the handler reports
    // progress again.
    if (FCancelAtProgress && value >= *FCancelAtProgress) {
        FCancelAtProgress.reset();
        PressInfoCancel();
    }
}

void TScriptedUi::SetInfoPanelText(const QString& text)
{
    if (!FPanel.Open)
        return;
    FPanel.Text = text;
    FInfoTexts << text;
}

void TScriptedUi::CloseInfoPanel()
{
    // Recorded before FPanel is reset, so the last text and progress remain readable in FCalls.
    TUiCall call;
    call.kind = TUiCall::InfoClose;
    call.Text = FPanel.Text;
    call.Progress = FPanel.Progress;
    call.Info = FPanel.Request;
    FCalls << call;
    FPanel = TScriptedInfoPanel();
}

void TScriptedUi::InfoPanelPolled()
{
    if (!FPanel.Open)
        return;
    ++FPanel.Polls;
    if (FCancelAtPoll && FPanel.Polls >= *FCancelAtPoll) {
        FCancelAtPoll.reset();
        PressInfoCancel();
    }
}

QList<TConfirmFlashRequest> TScriptedUi::ConfirmFlashCalls() const
{
    QList<TConfirmFlashRequest> r;
    for (const auto& c : FCalls)
        if (c.kind == TUiCall::ConfirmFlash)
            r << c.Confirm;
    return r;
}

bool TScriptedUi::ConfirmFlash(const TConfirmFlashRequest& request)
{
    TUiCall call;
    call.kind = TUiCall::ConfirmFlash;
    call.Text = request.ConfirmFlashMsg;
    call.Confirm = request;
    FCalls << call;
    // Raised before the hook, which therefore sees 1 for the first confirmation.
    ++FConfirmCount;
    if (FOnConfirm)
        FOnConfirm(FConfirmCount);
    if (!FConfirms.empty()) {
        const bool yes = FConfirms.front();
        FConfirms.pop_front();
        return yes;
    }
    return FConfirmDefault;
}

int TScriptedUi::ShowFlashAssistant(TFlashAssistantView& view)
{
    // The view is copied before the script runs, since the script may change it; the record shows
    // what the user would have met at first.
    TUiCall call;
    call.kind = TUiCall::FlashAssistant;
    call.Text = view.FrameName();
    call.AssistantRevisions = view.RevisionItems();
    call.AssistantRevisionIndex = view.RevisionIndex();
    call.AssistantList = view.ListItems();
    FCalls << call;
    TFlashAssistantScript script;
    if (!FAssistants.empty()) {
        script = std::move(FAssistants.front());
        FAssistants.pop_front();
    } else {
        script = FAssistantDefault;
    }
    // No queued script and no default count as cancelling.
    return script ? script(view) : mrCancel;
}

TFlashAssistantScript AssistantOk(int row)
{
    // Gives mrOk only if the view accepts the row; a refused row ends as mrCancel.
    return [row](TFlashAssistantView& view) { return view.Accept(row) ? int(mrOk) : int(mrCancel); };
}
