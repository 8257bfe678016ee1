#pragma once
// The UI service for tests: records every call and answers from what the
// test queued, so nothing waits for a person.

#include "UiService.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

struct TUiCall {
    enum Kind { Message, Input, OpenFile, SaveFile, InfoOpen, InfoClose, ConfirmFlash, FlashAssistant } kind = Message;
    QString Text;               // message text, prompt, dialog title, or the panel's text
    TMsgDlgType Type = mtCustom;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton = mbOK;
    TFileDialogRequest File;    // for file dialogs
    TInfoPanelRequest Info;     // InfoOpen: what the panel was opened with
    int Progress = 0;           // InfoClose: the progress the panel had
    TConfirmFlashRequest Confirm;  // ConfirmFlash: the five texts
    // FlashAssistant: the dialog as it opened (Text holds the frame name).
    QStringList AssistantRevisions;
    int AssistantRevisionIndex = -1;
    QStringList AssistantList;
};

// Plays the user in the flash assistant: chooses in the view and returns the
// modal result (mrOk, mrIgnore, mrCancel).
using TFlashAssistantScript = std::function<int(TFlashAssistantView&)>;
// OK on row (-1: no row selected); Cancel when the view keeps the dialog open.
TFlashAssistantScript AssistantOk(int row = -1);

// The progress panel as the scripted service shows it.
struct TScriptedInfoPanel {
    bool Open = false;
    TInfoPanelRequest Request;  // as opened
    int Progress = 0;
    QString Text;
    int Polls = 0;              // InfoAborted calls while open
};

class TScriptedUi : public TUiService {
public:
    // Queued answers, used in order. Without one: a message box answers with
    // the "no" side (Cancel, No, Ignore, else OK); input and file dialogs are cancelled.
    void QueueAnswer(int modalResult) { FAnswers.push_back(modalResult); }
    void QueueInput(std::optional<QString> value) { FInputs.push_back(std::move(value)); }
    void QueueFile(std::optional<QString> path) { FFiles.push_back(std::move(path)); }
    // Flash confirmation answers in order; without one: the default (No
    // unless set). The assistant the same with scripts (default: Cancel).
    void QueueConfirmFlash(bool yes) { FConfirms.push_back(yes); }
    void SetConfirmFlashDefault(bool yes) { FConfirmDefault = yes; }
    void QueueFlashAssistant(TFlashAssistantScript script) { FAssistants.push_back(std::move(script)); }
    void SetFlashAssistantDefault(TFlashAssistantScript script) { FAssistantDefault = std::move(script); }
    // Runs on every flash confirmation before it is answered (a test's hook
    // into the middle of a run).
    void SetOnConfirmFlash(std::function<void(int count)> hook) { FOnConfirm = std::move(hook); }
    QList<TConfirmFlashRequest> ConfirmFlashCalls() const;
    // Runs on every message box before it is answered, while it is "up".
    void SetOnMessage(std::function<void(const TUiCall& call)> hook) { FOnMessage = std::move(hook); }

    const QList<TUiCall>& Calls() const { return FCalls; }
    QStringList MessageTexts() const;
    // The notices of a vanished port ("... removed from System!") shown so far.
    int RemovedNotices() const;
    void Clear();

    // Progress panel. InfoTexts: every text a panel showed, in order (the
    // opening text when not empty, then each change).
    const TScriptedInfoPanel& InfoPanel() const { return FPanel; }
    QStringList InfoTexts() const { return FInfoTexts; }
    int InfoOpenCount() const;
    // Presses Cancel on the open panel now; false when there is no panel or
    // it has no Cancel button.
    bool PressInfoCancel();
    // Presses Cancel once, when the open panel's progress reaches value.
    void CancelInfoAtProgress(int value) { FCancelAtProgress = value; }
    // Presses Cancel once, on the poll-th InfoAborted of the open panel (from 1),
    // so that wait loops that only poll see a cancel.
    void CancelInfoAtPoll(int poll) { FCancelAtPoll = poll; }

    int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool OpenFileDialog(const TFileDialogRequest& request, QString& fileName) override;
    bool SaveFileDialog(const TFileDialogRequest& request, QString& fileName) override;
    bool ShowInfoPanel(const TInfoPanelRequest& request) override;
    void SetInfoPanelProgress(int value) override;
    void SetInfoPanelText(const QString& text) override;
    void CloseInfoPanel() override;
    void InfoPanelPolled() override;
    bool ConfirmFlash(const TConfirmFlashRequest& request) override;
    int ShowFlashAssistant(TFlashAssistantView& view) override;

private:
    bool NextFile(const TFileDialogRequest& request, TUiCall::Kind kind, QString& fileName);

    QList<TUiCall> FCalls;
    std::deque<int> FAnswers;
    std::deque<std::optional<QString>> FInputs;
    std::deque<std::optional<QString>> FFiles;
    TScriptedInfoPanel FPanel;
    QStringList FInfoTexts;
    std::optional<int> FCancelAtProgress;
    std::optional<int> FCancelAtPoll;
    std::deque<bool> FConfirms;
    bool FConfirmDefault = false;
    std::deque<TFlashAssistantScript> FAssistants;
    TFlashAssistantScript FAssistantDefault;
    std::function<void(int)> FOnConfirm;
    std::function<void(const TUiCall&)> FOnMessage;
    int FConfirmCount = 0;
};

// The scripted service installed by the test main; cleared before every test.
TScriptedUi& TestUi();
