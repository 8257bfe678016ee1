#include "FormModalDlg.h"

#include "Abort.h"
#include "UiService.h"
#include "X11Compositor.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QPointer<QWidget> gMainWindow;
QPointer<TfrmModalDlg> gNonModalDlg;

QWidget* OwnerWindow(QWidget* owner)
{
    return owner ? owner->window() : DialogMainWindow();
}

// How long a window manager may take to take a closed box's frame away.
constexpr int FrameRemovalWaitMs = 100;

// Platforms that show nothing to a person.
bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Notes the expose of a window that lay under the area.
class TExposeWatch : public QObject {
public:
    explicit TExposeWatch(const QRect& area)
        : FArea(area)
    {
        qApp->installEventFilter(this);
    }
    ~TExposeWatch() override { qApp->removeEventFilter(this); }
    bool Seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isVisible() && window->frameGeometry().intersects(FArea))
                Seen = true;
        }
        return false;
    }

private:
    QRect FArea;
};

} // namespace

void SetDialogMainWindow(QWidget* mainWindow)
{
    gMainWindow = mainWindow;
}

QWidget* DialogMainWindow()
{
    return gMainWindow;
}

QRect MainWindowBounds()
{
    if (gMainWindow)
        return gMainWindow->frameGeometry();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

TfrmModalDlg::TfrmModalDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FormModalDlg"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

TfrmModalDlg::~TfrmModalDlg() = default;

void TfrmModalDlg::InsertFrame(QWidget* frame)
{
    FFrame = frame;
    // The frame fills the client area exactly.
    FInitWidth = frame->width();
    FInitHeight = frame->height();
    layout()->addWidget(frame);
    // A default button the frame chose before it had a dialog around it is
    // unknown to the dialog, which would otherwise take the first button of
    // all (a screenshot button) for Enter.
    for (QPushButton* button : frame->findChildren<QPushButton*>()) {
        if (button->isDefault()) {
            // Setting it again unchanged is ignored.
            button->setDefault(false);
            button->setDefault(true);
        }
    }
    setWindowTitle(frame->objectName().replace(QLatin1Char('_'), QLatin1Char(' ')));
    setObjectName(QStringLiteral("Form") + frame->objectName());
    const QRect main = MainWindowBounds();
    InitTop = main.top() + (main.height() - FInitHeight) / 2;
    InitLeft = main.left() + (main.width() - FInitWidth) / 2;
    resize(FInitWidth, FInitHeight);
}

void TfrmModalDlg::CloseDialog()
{
    FOnCloseProc = nullptr;
    close();
}

void TfrmModalDlg::SetOnKeyPreview(TOnKeyPreviewProc proc)
{
    FOnKeyPreview = std::move(proc);
    if (FOnKeyPreview)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void TfrmModalDlg::SetModalResult(int result)
{
    setResult(result);
    if (FRunningModal)
        done(result);
}

int TfrmModalDlg::ExecModal()
{
    FRunningModal = true;
    const int r = ExecDialog(*this);
    FRunningModal = false;
    return r;
}

void TfrmModalDlg::done(int result)
{
    if (FOnCloseProc) {
        bool canClose = true;
        // An aborted close query has not agreed to the close.
        if (!CatchAbort([&] { FOnCloseProc(canClose); }))
            canClose = false;
        if (!canClose) {
            setResult(mrNone);
            return;
        }
    }
    QDialog::done(result);
    // Closed: the windows below are drawn before the modal run returns.
    FRunningModal = false;
}

void TfrmModalDlg::reject()
{
    done(mrCancel);
}

void TfrmModalDlg::FirstActivation()
{
    if (FFirstActivated)
        return;
    FFirstActivated = true;
    resize(FInitWidth, FInitHeight);
    move(InitLeft, InitTop);
    if (FOnShowProc)
        CatchAbort([this] { FOnShowProc(this); });
}

void TfrmModalDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FirstActivation();
}

void TfrmModalDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FirstActivation();
}

void TfrmModalDlg::keyPressEvent(QKeyEvent* event)
{
    if (FKeyForControlOnly) {
        // The key preview made it a key for the focused control only.
        FKeyForControlOnly = false;
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmModalDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !FOnKeyPreview || !watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    // Only the first receiver; the same event then travels up to the parents.
    if (target->window() != this || target != (focusWidget() ? focusWidget() : this))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const QChar keyChar = text.isEmpty() ? QChar() : text.at(0);
    const Qt::KeyboardModifiers shift = key->modifiers();
    bool isDialog = keyChar.unicode() < 32 || (shift & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
    CatchAbort([&] { FOnKeyPreview(key->key(), keyChar, shift, isDialog); });
    FKeyForControlOnly = !isDialog;
    const bool closingKey = key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (isDialog && closingKey && target != this) {
        QDialog::keyPressEvent(key);
        return true;
    }
    return false;
}

int ShowModalDlg(QWidget* owner, QWidget* frame, TOnShowProc onShow, TOnCloseProc onClose,
                 TOnKeyPreviewProc onKeyPreview, bool resizable)
{
    auto* dlg = new TfrmModalDlg(OwnerWindow(owner));
    dlg->InsertFrame(frame);
    dlg->SetOnShowProc(std::move(onShow));
    dlg->SetOnCloseProc(std::move(onClose));
    dlg->SetOnKeyPreview(std::move(onKeyPreview));
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint;
    if (resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    dlg->setWindowFlags(flags);
    const int result = dlg->ExecModal();
    // Freed later, so that the caller can still read the frame's state.
    dlg->deleteLater();
    return result;
}

int ExecDialog(QDialog& dlg)
{
    const int result = dlg.exec();
    DrawWindowsNow(&dlg);
    return result;
}

void DrawWindowsNow(QWidget* closed)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !HasScreen())
        return;
    // Sent after the box's unmap on the same connection: the server draws
    // them where the box was.
    bool framed = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == closed || !w->isVisible() || w->isMinimized())
            continue;
        w->repaint();
        if (const QWindow* handle = w->windowHandle(); handle && !handle->frameMargins().isNull())
            framed = true;
    }
    // Only a plain X server leaves a hole where the box was. A compositing
    // manager (and every Wayland compositor) keeps the windows' pictures:
    // the repaint is all it needs, and no expose would come.
    if (!closed || !framed || QGuiApplication::platformName() != QLatin1String("xcb")
        || X11CompositingManagerRunning())
        return;
    // A window manager takes the box's frame away in its own time; the
    // windows below are drawn when their expose comes. The user's input
    // waits meanwhile. The devices' data does not wait everywhere: the glib
    // event dispatcher (Linux's default) ignores ExcludeSocketNotifiers, so
    // bytes that come go into the port's buffer for the link's next read,
    // and a port that goes is noticed as at any other time.
    TExposeWatch watch(closed->frameGeometry());
    const QDeadlineTimer until(FrameRemovalWaitMs);
    while (!watch.Seen && !until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
        if (!watch.Seen)
            QThread::msleep(1);
    }
}

bool EndModalDlg()
{
    return true;
}

bool ShowNonModalDlg(QWidget* owner, QWidget* frame, const QString& caption, TOnShowProc onShow,
                     TOnCloseProc onClose, TOnKeyPreviewProc onKeyPreview)
{
    EndNonModalDlg();
    auto* dlg = new TfrmModalDlg(OwnerWindow(owner));
    dlg->InsertFrame(frame);
    if (!caption.isEmpty())
        dlg->setWindowTitle(caption);
    dlg->SetOnShowProc(std::move(onShow));
    dlg->SetOnCloseProc(std::move(onClose));
    dlg->SetOnKeyPreview(std::move(onKeyPreview));
    dlg->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    gNonModalDlg = dlg;
    return true;
}

bool EndNonModalDlg()
{
    TfrmModalDlg* dlg = gNonModalDlg;
    gNonModalDlg = nullptr;
    if (dlg)
        dlg->CloseDialog();
    if (gMainWindow) {
        gMainWindow->raise();
        gMainWindow->activateWindow();
    }
    if (dlg) {
        // Work goes on at once after a progress panel: the window is drawn
        // where the panel was first.
        DrawWindowsNow(dlg);
        // Later: the close may come from inside one of the window's own handlers.
        dlg->deleteLater();
    }
    return dlg != nullptr;
}

TfrmModalDlg* NonModalDlg()
{
    return gNonModalDlg;
}

void SetHostModalResult(QWidget* frame, int result)
{
    auto* host = frame && frame->window() != frame ? qobject_cast<TfrmModalDlg*>(frame->window()) : nullptr;
    if (host)
        host->SetModalResult(result);
    else
        EndModalDlg();
}
