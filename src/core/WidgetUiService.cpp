/*
 * Implements the user interface service with Qt widgets: message boxes, text entry, file dialogs,
 * the progress panel and the two flash dialogs. Modal dialogs are built on the stack and run
 * through ExecDialog, and they change the caller's value only when accepted. The progress panel is
 * non-modal: ShowInfoPanel creates it and remembers it in FPanel, updates go through that pointer,
 * and CloseInfoPanel clears it. Cancelling does not close the panel but sets a flag and calls
 * back, leaving the running operation to end it. The flash dialogs are callbacks that must be
 * installed first; until then the base class answers.
 */
#include "WidgetUiService.h"

#include "FormModalDlg.h"
#include "FrameMyMsgDlg.h"
#include "LangRes.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "StopWatch.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Panel geometry of the form resource.
constexpr int InfoWidth = 526;
constexpr int ScrollHeight = 225;
constexpr int GaugeHeight = 20;
constexpr int BottomHeight = 33;
constexpr int GaugeHalfCycleMs = 100 * 1000;
// What a title bar needs beside its caption: the window icon, the buttons
// and the margins.
constexpr int TitleBarExtras = 140;

// The main window is preferred as parent; failing that the active window is used, which may be
// null and then leaves the dialog without a parent.
QWidget* DialogParent()
{
    if (QWidget* main = DialogMainWindow())
        return main;
    return QApplication::activeWindow();
}

struct TButtonMap {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

// Read in both directions: from the requested button to Qt's, and from the pressed one to the
// modal result. Buttons without a row, such as mbAll or mbHelp, are left out of the native box.
constexpr TButtonMap ButtonMap[] = {
    {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbClose, QMessageBox::Close, mrClose},
};

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

bool RunFileDialog(const TFileDialogRequest& request, QFileDialog::AcceptMode mode, QString& fileName)
{
    QFileDialog dlg(DialogParent(), request.Title, request.InitialDir);
    dlg.setAcceptMode(mode);
    // Only an open request with MustExist limits the choice to existing files; a save dialog must
    // accept a new name.
    dlg.setFileMode(mode == QFileDialog::AcceptOpen && request.MustExist ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(request.Filter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    if (!request.DefaultExt.isEmpty())
        dlg.setDefaultSuffix(request.DefaultExt);
    // Qt's option is the negative of ours, hence the inversion.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.OverwritePrompt);
    if (!request.FileName.isEmpty())
        dlg.selectFile(request.FileName);
    // The second test protects the call to first() below. On either failure fileName keeps its old
    // value.
    if (ExecDialog(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    fileName = dlg.selectedFiles().first();
    return true;
}

} // namespace

// ---- TfraInfo

TfraInfo::TfraInfo(QWidget* owner)
    : QWidget(owner)
{
    // This name is also passed on when a screenshot of the panel is saved.
    setObjectName(rsInfoTitle);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* column = new QVBoxLayout(pnlMain);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(pnlMain);
    outer->addStretch(1);

    scbScrollLabel = new QScrollArea(pnlMain);
    scbScrollLabel->setObjectName(QStringLiteral("scbScrollLabel"));
    scbScrollLabel->setFixedHeight(ScrollHeight);
    scbScrollLabel->setFrameShape(QFrame::NoFrame);
    scbScrollLabel->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(10, 10, 0, 0);
    lines->setSpacing(0);
    lblText = new QLabel(content);
    lblText->setObjectName(QStringLiteral("lblText"));
    // Plain text keeps characters such as "<" in a message from being read as markup.
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(false);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblEnd = new QLabel(content);
    lblEnd->setObjectName(QStringLiteral("lblEnd"));
    lines->addWidget(lblText);
    lines->addWidget(lblEnd);
    lines->addStretch(1);
    scbScrollLabel->setWidget(content);
    column->addWidget(scbScrollLabel);

    gauInfo = new QProgressBar(pnlMain);
    gauInfo->setObjectName(QStringLiteral("gauInfo"));
    gauInfo->setFixedHeight(GaugeHeight);
    gauInfo->setTextVisible(false);
    gauInfo->setRange(0, 100);
    gauInfo->setValue(0);
    column->addWidget(gauInfo);

    // While waiting: the bar fills in 100 s and empties again, endlessly.
    auto* cycle = new QSequentialAnimationGroup(this);
    // Two halves, 0 to 100 and 100 to 0, run one after the other on the bar's own value property.
    for (const auto& [from, to] : {std::pair{0, 100}, std::pair{100, 0}}) {
        auto* half = new QPropertyAnimation(gauInfo, "value", cycle);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(GaugeHalfCycleMs);
        half->setEasingCurve(QEasingCurve::InOutQuad);
        cycle->addAnimation(half);
    }
    // A count of -1 repeats until stopped. Nothing starts here; DoOnShow does that, and only in
    // waiting mode.
    cycle->setLoopCount(-1);
    GaugeAnimation = cycle;

    pnlBottom = new QWidget(pnlMain);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(BottomHeight);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(211, (BottomHeight - 25) / 2, 87, 25);
    btnCancel->setDefault(true);
    btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(btnCancel, &QPushButton::clicked, this, &TfraInfo::btnCancelClick);
    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), pnlBottom);
    bntSaveScreenshot->move(4, (BottomHeight - bntSaveScreenshot->height()) / 2);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, &TfraInfo::bntSaveScreenshotClick);
    column->addWidget(pnlBottom);

    resize(InfoWidth, ScrollHeight + GaugeHeight + BottomHeight);
}

void TfraInfo::Init(int maxGaugeVal, TInfoMode mode, const QString& sInfo, bool showButton,
                    TInfoAbortEvent onFormInfoAbort)
{
    FMode = mode;
    FOnFormInfoAbort = std::move(onFormInfoAbort);
    SetInfo(sInfo);
    // In waiting mode the range stays at the constructor's 0 to 100, which the animation runs
    // through.
    if (mode == _progress) {
        SetMaxValue(maxGaugeVal);
        gauInfo->setValue(0);
    }
    pnlBottom->setVisible(showButton);
    // Hiding the button row shrinks the panel as well: 225 + 33 + 20 = 278 pixels with it, 245
    // without.
    const int height = ScrollHeight + (showButton ? BottomHeight : 0) + GaugeHeight;
    pnlMain->setFixedHeight(height);
    resize(InfoWidth, height);
    IsAborted = false;
}

void TfraInfo::AddProgress(int value)
{
    SetProgress(Progress() + value);
}

void TfraInfo::DoOnShow(QWidget*)
{
    if (FMode == _waiting)
        GaugeAnimation->start();
}

void TfraInfo::DoOnClose(bool& canClose)
{
    // Handles both a click on Cancel and an attempt to close the window. The callback runs before
    // IsAborted is set, so it still sees the old flag. Closing is refused because the operation is
    // still running and has to end the panel itself through CloseInfoPanel.
    if (FOnFormInfoAbort)
        FOnFormInfoAbort(this);
    IsAborted = true;
    canClose = false;
}

int TfraInfo::MaxValue() const
{
    return gauInfo->maximum();
}

void TfraInfo::SetMaxValue(int value)
{
    // A negative maximum becomes 0; with the minimum also 0, Qt shows a busy indicator instead of
    // a value.
    gauInfo->setMaximum(std::max(0, value));
}

int TfraInfo::Progress() const
{
    return gauInfo->value();
}

void TfraInfo::SetProgress(int value)
{
    // QProgressBar ignores values outside its range, so without the clamp a step past the end
    // would leave the bar short: 120 of 100 is shown as 100.
    gauInfo->setValue(std::clamp(value, gauInfo->minimum(), gauInfo->maximum()));
    // Lets waiting events run so that a Cancel click gets through. Other handlers may therefore
    // run inside this call, and callers must expect IsAborted to have changed afterwards.
    AppProcessMessages();
}

QString TfraInfo::Info() const
{
    return lblText->text();
}

void TfraInfo::SetInfo(const QString& text)
{
    lblText->setText(text);
}

void TfraInfo::btnCancelClick()
{
    // No window is closing here, so the answer written to canClose is not used.
    bool canClose = true;
    DoOnClose(canClose);
}

void TfraInfo::bntSaveScreenshotClick()
{
    // The picture is taken of the window that hosts the panel; when the panel is its own top-level
    // window, nothing is saved.
    if (window() != this)
        SaveScreenshot(window(), objectName(), QString());
}

// ---- TWidgetUiService

int TWidgetUiService::MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                 TMsgDlgBtn defaultButton)
{
    if (UseOwnMessageDialog(msg))
        return MyMessageDlg(msg, type, buttons, defaultButton);
    return NativeMessageDlg(msg, type, buttons, defaultButton);
}

bool TWidgetUiService::InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    QInputDialog dlg(DialogParent());
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    // The caller's value is the proposed text and stays as it was on cancel.
    dlg.setTextValue(value);
    // Its layout owns the minimum size: the width is given as a size.
    dlg.resize(std::max(dlg.sizeHint().width(), CaptionWidth(dlg, caption)), dlg.sizeHint().height());
    if (ExecDialog(dlg) != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

bool TWidgetUiService::OpenFileDialog(const TFileDialogRequest& request, QString& fileName)
{
    return RunFileDialog(request, QFileDialog::AcceptOpen, fileName);
}

bool TWidgetUiService::SaveFileDialog(const TFileDialogRequest& request, QString& fileName)
{
    return RunFileDialog(request, QFileDialog::AcceptSave, fileName);
}

bool TWidgetUiService::ShowInfoPanel(const TInfoPanelRequest& request)
{
    auto* panel = new TfraInfo;
    panel->Init(request.MaxValue, request.Mode, request.Text, request.CanAbort, request.OnCancel);
    // Stored before the dialog is shown, so an update that arrives while it opens already finds
    // the panel.
    FPanel = panel;
    return ShowNonModalDlg(DialogMainWindow(), panel, request.Caption,
                           [panel](QWidget* sender) { panel->DoOnShow(sender); },
                           [panel](bool& canClose) { panel->DoOnClose(canClose); });
}

void TWidgetUiService::SetInfoPanelProgress(int value)
{
    if (FPanel)
        FPanel->SetProgress(value);
}

void TWidgetUiService::SetInfoPanelText(const QString& text)
{
    if (FPanel)
        FPanel->SetInfo(text);
}

void TWidgetUiService::CloseInfoPanel()
{
    // Cleared first, so a progress or text update that arrives during the event processing below
    // does nothing.
    FPanel = nullptr;
    EndNonModalDlg();
    AppProcessMessages();
}

// ---- helpers

int CaptionWidth(const QWidget& window, const QString& caption)
{
    // The title bar shows the program's name after the caption, as the
    // window system joins them, in a font that is often bold.
    QString shown = caption;
    const QString program = QGuiApplication::applicationDisplayName();
    // A caption that already ends with the program's name does not get it twice.
    if (!program.isEmpty() && !caption.endsWith(program))
        shown += (caption.isEmpty() ? QString() : QStringLiteral(" \u2014 ")) + program;
    QFont font = window.font();
    // Measured in bold, the wider case, so that the caption is not cut off.
    font.setBold(true);
    const int needed = QFontMetrics(font).horizontalAdvance(shown) + TitleBarExtras;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    // The width never exceeds the usable screen: text of 300 pixels needs 440, but gets 400 on a
    // screen that wide. Without a screen the full width is returned.
    return screen ? std::min(needed, screen->availableGeometry().width()) : needed;
}

bool UseOwnMessageDialog(const QString& msg, const QOperatingSystemVersion& os)
{
    bool newer = true;
    // Systems other than macOS count as newer. On macOS 10.15 is old, while 10.16 and 11 are new.
    if (os.type() == QOperatingSystemVersion::MacOS)
        newer = os.majorVersion() > 10 || (os.majorVersion() == 10 && os.minorVersion() >= 16);
    // Short messages stay with the native box: 30 characters use it, 31 use the program's own
    // dialog.
    return newer && msg.length() >= 31;
}

int NativeMessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    QMessageBox box(IconOf(type), QString(), msg, QMessageBox::NoButton, DialogParent());
    for (const TButtonMap& m : ButtonMap) {
        if (!buttons.Contains(m.Button))
            continue;
        QPushButton* b = box.addButton(m.Standard);
        // A default button that is not among the requested ones has no effect.
        if (m.Button == defaultButton)
            box.setDefaultButton(b);
    }
    // Reached when the set is empty or holds only buttons without a row in ButtonMap. The OK added
    // here maps to mrOk below.
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok);
    ExecDialog(box);
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const TButtonMap& m : ButtonMap)
        if (m.Standard == pressed)
            return m.Result;
    // No row matched, as when the box was closed without a button.
    return mrCancel;
}

// Turns "Description|patterns" pairs into Qt's "Description (patterns)" entries: "Hex
// files|*.hex;*.eep" becomes "Hex files (*.hex *.eep)". A blank filter gives an empty list, and
// RunFileDialog then sets no filters.
QStringList QtNameFilters(const QString& filter)
{
    // Qt takes the patterns from the last parenthesised group of each entry.
    static const QRegularExpression trailingGroup(QStringLiteral("\\s*\\(([^()]*)\\)\\s*$"));
    // Brings patterns into one form, separated by single blanks, so that they can be compared as
    // well as shown; no pattern at all means "*".
    auto normalised = [](QString patterns) {
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns = patterns.simplified();
        return patterns.isEmpty() ? QStringLiteral("*") : patterns;
    };
    QStringList result;
    if (filter.trimmed().isEmpty())
        return result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Parts come in pairs. A last description without a partner gets "*" as its pattern.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString desc = parts.at(i).trimmed();
        const QString patterns = normalised(i + 1 < parts.size() ? parts.at(i + 1) : QString());
        // A description that already names its patterns keeps them once.
        const QRegularExpressionMatch m = trailingGroup.match(desc);
        // The group is cut only when it says the same as the real patterns: "Hex files
        // (*.hex)|*.hex" stays "Hex files (*.hex)". A differing group remains as part of the
        // description, and the real patterns follow in a group of their own, which is the one Qt
        // uses.
        if (m.hasMatch() && normalised(m.captured(1)) == patterns)
            desc.truncate(m.capturedStart());
        result << (desc.isEmpty() ? QString() : desc + QLatin1Char(' ')) + QLatin1Char('(') + patterns + QLatin1Char(')');
    }
    return result;
}

// -- the flash dialogs, installed by the window layer ----------------------------

namespace {
// Both callbacks are shared by all instances of the service, and installing a new one replaces the
// old.
TWidgetUiService::TConfirmFlashDialog gConfirmFlashDialog;
TWidgetUiService::TFlashAssistantDialog gFlashAssistantDialog;
} // namespace

void TWidgetUiService::SetConfirmFlashDialog(TConfirmFlashDialog dialog)
{
    gConfirmFlashDialog = std::move(dialog);
}

void TWidgetUiService::SetFlashAssistantDialog(TFlashAssistantDialog dialog)
{
    gFlashAssistantDialog = std::move(dialog);
}

bool TWidgetUiService::ConfirmFlash(const TConfirmFlashRequest& request)
{
    // Without an installed dialog the base class refuses, so nothing is confirmed unseen.
    return gConfirmFlashDialog ? gConfirmFlashDialog(request) : TUiService::ConfirmFlash(request);
}

int TWidgetUiService::ShowFlashAssistant(TFlashAssistantView& view)
{
    // The fallback here is mrCancel from the base class.
    return gFlashAssistantDialog ? gFlashAssistantDialog(view) : TUiService::ShowFlashAssistant(view);
}
