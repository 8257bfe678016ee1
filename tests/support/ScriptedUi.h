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
    enum Kind { Message, Input, OpenFile, SaveFile } kind = Message;
    QString Text;               // message text, prompt or dialog title
    TMsgDlgType Type = mtCustom;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton = mbOK;
    TFileDialogRequest File;    // for file dialogs
};

class TScriptedUi : public TUiService {
public:
    // Queued answers, used in order. Without one: a message box answers with
    // the "no" side (Cancel, No, Ignore, else OK); input and file dialogs are cancelled.
    void QueueAnswer(int modalResult) { FAnswers.push_back(modalResult); }
    void QueueInput(std::optional<QString> value) { FInputs.push_back(std::move(value)); }
    void QueueFile(std::optional<QString> path) { FFiles.push_back(std::move(path)); }

    const QList<TUiCall>& Calls() const { return FCalls; }
    QStringList MessageTexts() const;
    void Clear();

    int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool OpenFileDialog(const TFileDialogRequest& request, QString& fileName) override;
    bool SaveFileDialog(const TFileDialogRequest& request, QString& fileName) override;

private:
    bool NextFile(const TFileDialogRequest& request, TUiCall::Kind kind, QString& fileName);

    QList<TUiCall> FCalls;
    std::deque<int> FAnswers;
    std::deque<std::optional<QString>> FInputs;
    std::deque<std::optional<QString>> FFiles;
};

// The scripted service installed by the test main; cleared before every test.
TScriptedUi& TestUi();
