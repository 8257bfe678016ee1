#pragma once
// The UI service of the running program: Qt widgets for message boxes,
// input queries, file dialogs and the progress panel.

#include "UiService.h"

#include <QOperatingSystemVersion>
#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

// The progress panel: a text, a bar (or a slowly moving bar while waiting)
// and, when the operation can be cancelled, Cancel and a screenshot button.
class TfraInfo : public QWidget {
    Q_OBJECT
public:
    explicit TfraInfo(QWidget* owner = nullptr);

    void Init(int maxGaugeVal, TInfoMode mode, const QString& sInfo, bool showButton, TInfoAbortEvent onFormInfoAbort);
    void AddProgress(int value);
    // The window's show hook: starts the animation of a waiting panel.
    void DoOnShow(QWidget* sender);
    // The window's close query, also run by Cancel: reports the cancel and
    // keeps the panel up until the operation closes it.
    void DoOnClose(bool& canClose);

    int MaxValue() const;
    void SetMaxValue(int value);
    int Progress() const;
    // Also lets pending events run, so the panel repaints and Cancel clicks arrive.
    void SetProgress(int value);
    QString Info() const;
    void SetInfo(const QString& text);
    TInfoMode Mode() const { return FMode; }

    bool IsAborted = false;

    QWidget* pnlMain;
    QScrollArea* scbScrollLabel;
    QLabel* lblText;
    QLabel* lblEnd;
    QProgressBar* gauInfo;
    QAbstractAnimation* GaugeAnimation;
    QWidget* pnlBottom;
    QPushButton* btnCancel;
    QPushButton* bntSaveScreenshot;

private:
    void btnCancelClick();
    void bntSaveScreenshotClick();

    TInfoMode FMode = _progress;
    TInfoAbortEvent FOnFormInfoAbort;
};

class TWidgetUiService : public TUiService {
public:
    // Long texts go to the own dialog, short ones to QMessageBox.
    int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
    bool OpenFileDialog(const TFileDialogRequest& request, QString& fileName) override;
    bool SaveFileDialog(const TFileDialogRequest& request, QString& fileName) override;

    bool ShowInfoPanel(const TInfoPanelRequest& request) override;
    void SetInfoPanelProgress(int value) override;
    void SetInfoPanelText(const QString& text) override;
    void CloseInfoPanel() override;

    // The two flash dialogs are pages of the window layer, which installs
    // them here at start-up (core cannot reach them). Without them nothing
    // is confirmed and the assistant answers Cancel.
    bool ConfirmFlash(const TConfirmFlashRequest& request) override;
    int ShowFlashAssistant(TFlashAssistantView& view) override;
    using TConfirmFlashDialog = std::function<bool(const TConfirmFlashRequest&)>;
    using TFlashAssistantDialog = std::function<int(TFlashAssistantView&)>;
    static void SetConfirmFlashDialog(TConfirmFlashDialog dialog);
    static void SetFlashAssistantDialog(TFlashAssistantDialog dialog);

    // The open panel; nullptr when none.
    TfraInfo* InfoPanel() const { return FPanel; }

private:
    QPointer<TfraInfo> FPanel;
};

// The message box choice: the own dialog for texts of 31 characters or more
// on newer systems (macOS 10.16 and later; every other system counts as newer).
bool UseOwnMessageDialog(const QString& msg,
                         const QOperatingSystemVersion& os = QOperatingSystemVersion::current());
// The width a window needs to show caption whole in its title bar (with the
// program's name the window system adds), at most the screen's.
int CaptionWidth(const QWidget& window, const QString& caption);
// The framework's message box with the same text, type, buttons and default.
int NativeMessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
// "Desc|*.a;*.b|Desc2|*.c" -> {"Desc (*.a *.b)", "Desc2 (*.c)"}; a description
// that already ends in its patterns keeps them once.
QStringList QtNameFilters(const QString& filter);
