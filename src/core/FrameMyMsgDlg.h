#pragma once
// The program's own message dialog: an icon, a label that grows with the
// text, and a row of buttons. MsgDlg uses it for long texts.

#include "UiService.h"

#include <QWidget>

class QLabel;
class QPushButton;

class TfraMyMsgDlg : public QWidget {
    Q_OBJECT
public:
    explicit TfraMyMsgDlg(QWidget* owner = nullptr);

    TMsgDlgType DialogType() const { return FDialogType; }
    // Shows the type's icon and names the frame after it (the window caption).
    void SetDialogType(TMsgDlgType type);
    TMsgDlgButtons Buttons() const { return FButtons; }
    // Shows the buttons of the set and sums their widths into ButtonsWidth.
    void SetButtons(TMsgDlgButtons buttons);
    TMsgDlgBtn DefaultButton() const { return FDefaultButton; }
    void SetDefaultButton(TMsgDlgBtn button) { FDefaultButton = button; }
    int ModalResult() const { return FModalResult; }
    // Stores the result and ends the hosting window's modal run.
    void SetModalResult(int result);
    int ButtonsWidth() const { return FButtonsWidth; }
    void SetMessage(const QString& msg);

    // Runs once when the hosting window is first shown: sizes the window to
    // the text and the buttons, centres it on the main window and focuses
    // the default button.
    void FormShow(QWidget* sender);

    QLabel* lblMsg;
    QLabel* imgWarning;
    QLabel* imgError;
    QLabel* imgInformation;
    QLabel* imgConfirmation;
    QWidget* lytBottom;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnAbort;
    QPushButton* btnRetry;
    QPushButton* btnIgnore;
    QPushButton* btnClose;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* ButtonOf(TMsgDlgBtn button) const;

    TMsgDlgType FDialogType = mtCustom;
    TMsgDlgButtons FButtons;
    int FModalResult = mrNone;
    int FButtonsWidth = 0;
    TMsgDlgBtn FDefaultButton = mbOK;
};

// A modal message box through the own dialog; returns the modal result.
int MyMessageDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
