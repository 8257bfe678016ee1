#pragma once
// The flash assistant's dialog: a thin view of TFlashAssistantView (the
// manager's TFlashAssistantModel), which does the choosing and filtering.

#include "UiService.h"

#include <QComboBox>
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

// A combo box that says when its list drops down.
class TDropDownComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

class TfraFlashAssistant : public QWidget {
    Q_OBJECT
public:
    explicit TfraFlashAssistant(QWidget* owner = nullptr);

    void Init(TFlashAssistantView& view);
    // Shows the view's items again.
    void UpdateControls();

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int Value);

    QWidget* pnlTop;
    QLabel* lblCurrentESC;
    QLabel* lblESCCurrent;
    QLabel* lblLayout;
    QLabel* lblNewTarget;
    QLabel* lblType;
    QLabel* lblRevsionStatic;
    QLabel* lblRev;
    TDropDownComboBox* cbbSelectESC;
    TDropDownComboBox* cbbSelectESCMode;
    TDropDownComboBox* cbbSelectTorvanRevision;
    QListWidget* lbBuildInHexFiles;
    // Shown over the list while it is empty: the way to a file on disk.
    QLabel* lblEmptyList;
    QWidget* pnlBottom;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    // "Open Hex File...": the modal result Ignore, upon which the caller
    // offers a file dialog.
    QPushButton* btnIgnore;
    QPushButton* bntSaveScreenshot;

    void btnOKClick();
    void btnCancelClick() { SetModalResult(mrCancel); }
    void btnIgnoreClick() { SetModalResult(mrIgnore); }

private:
    TFlashAssistantView* FView = nullptr;
    int FModalResult = mrNone;
    bool FUpdating = false;
};

// Shows the assistant modally: mrOk (the view holds the choice), mrIgnore or mrCancel.
int ShowFlashAssistantDialog(TFlashAssistantView& view);

// Installs the confirmation and the assistant into the widget UI service.
void InstallFlashDialogs();
