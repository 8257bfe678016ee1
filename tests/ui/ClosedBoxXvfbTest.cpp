// A box answered with a real click while the work that follows blocks the
// event loop, on a real X server (Xvfb, the xcb platform, no window
// manager): half a second after the click the screen, read from the X
// server, shows the window where the box was, not the closed box. First
// the boxes of the widget UI service over a plain window, then a multi-ESC
// setup file read back into the main window, whose write question is
// answered Yes while a slow emulator keeps the write going. Runs only on
// xcb; ctest starts it under xvfb-run (tests/CMakeLists.txt).

#include "../core/DialogTestDriver.h"
#include "FormModalDlg.h"
#include "FrameESCCombos.h"
#include "FrameMyMsgDlg.h"
#include "IniFile.h"
#include "MainWindowTestRig.h"
#include "MsgDialogs.h"
#include "RealInput.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "WidgetUiService.h"
#include "XServerWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <optional>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int LookAfterMs = 500;

// The share of pixels of a that are close to those of b (same size).
double Alike(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) <= 24)
                ++same;
        }
    return double(same) / double(x.width() * x.height());
}

// What a user's click on a box's button leaves on the screen over a window.
// The click comes from a thread of its own, so that the program's event loop
// alone receives it and goes on into the work after the box; the same thread
// reads the screen where the box was half a second later.
class TClickAndLook {
public:
    // The box is up over window: reads the box from the screen and the
    // window's own drawing under it, then clicks button (if any).
    void Start(QWidget* box, QWidget* button, QWidget* window)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box, 5000));
        QTest::qWait(100); // drawn
        Area = box->frameGeometry() & QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        ASSERT_FALSE(Area.isEmpty());
        Window = window->grab(QRect(window->mapFromGlobal(Area.topLeft()), Area.size())).toImage();
        // No button: the program closes the box itself as the look begins.
        StartAt(Area, button);
    }
    // Reads area from the screen, then clicks button (if any) and reads it
    // again half a second later.
    void StartAt(const QRect& area, QWidget* button)
    {
        Area = area;
        BoxOnScreen = XServerScreenImage(Area);
        ASSERT_FALSE(BoxOnScreen.isNull());
        const std::optional<QPoint> at = button ? std::optional(RealScreenPoint(button)) : std::nullopt;
        FThread = std::thread([this, at] {
            if (at)
                RealClickAtScreen(*at);
            std::this_thread::sleep_for(std::chrono::milliseconds(LookAfterMs));
            After = XServerScreenImage(Area);
            Looked = true;
        });
    }
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    // The work after the box: blocks the event loop until the look is taken.
    void BlockUntilLooked()
    {
        QElapsedTimer work;
        work.start();
        while (!Looked && work.elapsed() < 3000)
            QThread::msleep(1);
        Join();
    }
    ~TClickAndLook() { Join(); }

    QRect Area;          // the box's over the window, on the screen
    QImage Window;       // the window's own drawing there as the box waits
    QImage BoxOnScreen;  // the screen there before the click
    QImage After;        // half a second after it
    std::atomic<bool> Looked{false};

private:
    std::thread FThread;
};

// The window's drawing came back where the box was; the box's pixels, which
// differ from it, are gone.
void ExpectWindowWhereTheBoxWas(const TClickAndLook& look)
{
    ASSERT_FALSE(look.BoxOnScreen.isNull());
    EXPECT_LT(Alike(look.BoxOnScreen, look.Window), 0.9) << "the box looks like the window: nothing to tell apart";
    EXPECT_GT(Alike(look.After, look.Window), 0.98) << "the closed box still on the screen";
}

// The message of the program's own box; nullptr for any other window.
TfraMyMsgDlg* OwnBox(QWidget* box)
{
    auto* host = qobject_cast<TfrmModalDlg*>(box);
    return host ? qobject_cast<TfraMyMsgDlg*>(host->Frame()) : nullptr;
}

// A window in one colour, shown, as the owner of the boxes.
void ShowPlainWindow(QWidget& window)
{
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(40, 160, 90));
    window.setPalette(pal);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    SetDialogMainWindow(&window);
}

// Where the widgets are on the screen, together.
QRect ScreenArea(std::initializer_list<const QWidget*> widgets)
{
    QRect area;
    for (const QWidget* w : widgets)
        area |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return area;
}

class ClosedBoxXvfb : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || !RealInputAvailable())
            GTEST_SKIP() << "needs the xcb platform with XTest (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        TMainWindowFixture::SetUp();
        SetUiService(&FUi);
    }
    void TearDown() override
    {
        SetUiService(&TestUi());
        TMainWindowFixture::TearDown();
    }

    // Connects the window and reads the rig's four ESCs with a click.
    void ReadFourEscs(TfrmTorvanSuiteMain& w, const TWindowRig& rig)
    {
        ConnectThroughWindow(w, rig);
        ASSERT_FALSE(HasFatalFailure());
        ReadSetupWithClick(w);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(w.Fifm->GetSelectedESCCount(), 4);
    }

    // The program's widget service; the file dialogs answer with File, and
    // boxes other than the write question are only recorded.
    class TUi : public TWidgetUiService {
    public:
        int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn def) override
        {
            if (AllBoxesShown || msg.contains(QLatin1String("Do you want to write")))
                return TWidgetUiService::MessageDlg(msg, type, buttons, def);
            Told << msg;
            return mrOk;
        }
        bool OpenFileDialog(const TFileDialogRequest&, QString& fileName) override
        {
            fileName = File;
            return true;
        }
        bool SaveFileDialog(const TFileDialogRequest& request, QString& fileName) override
        {
            return OpenFileDialog(request, fileName);
        }
        bool AllBoxesShown = false;
        QString File;
        QStringList Told;
    } FUi;
};

TEST_F(ClosedBoxXvfb, TheWindowIsDrawnBeforeTheWorkAfterABoxBegins)
{
    // A plain window in one colour; the work after the box sleeps.
    QWidget window;
    ShowPlainWindow(window);
    ASSERT_FALSE(HasFatalFailure());
    FUi.AllBoxesShown = true;

    struct TCase {
        const char* What;
        QString Question;
        std::function<QWidget*(QWidget* box)> Yes;
    };
    const TCase cases[] = {
        {"the program's own box", QStringLiteral("A question long enough for the program's own box?"),
         [](QWidget* box) -> QWidget* {
             TfraMyMsgDlg* frame = OwnBox(box);
             return frame ? frame->btnYes : nullptr;
         }},
        {"the framework's box", QStringLiteral("A short question?"),
         [](QWidget* box) -> QWidget* {
             auto* mb = qobject_cast<QMessageBox*>(box);
             return mb ? mb->button(QMessageBox::Yes) : nullptr;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TClickAndLook look;
        OnNextModal([&](QWidget* box) {
            QWidget* yes = c.Yes(box);
            ASSERT_NE(yes, nullptr);
            look.Start(box, yes, &window);
        });
        ASSERT_TRUE(ConfirmYesNo(c.Question, mbNo));
        look.BlockUntilLooked();
        ExpectWindowWhereTheBoxWas(look);
        QTest::qWait(50);
    }
    SetDialogMainWindow(nullptr);
}

TEST_F(ClosedBoxXvfb, TheWindowIsDrawnWhenAProgressPanelClosesAndTheWorkGoesOn)
{
    // A panel such as "Rebooting Flight Controller", closed as the link
    // goes on with work that blocks.
    QWidget window;
    ShowPlainWindow(window);
    ASSERT_FALSE(HasFatalFailure());

    TInfoPanelRequest panel;
    panel.Caption = QStringLiteral("Waiting");
    panel.Mode = _waiting;
    panel.Text = QStringLiteral("Rebooting the device, please wait.");
    ASSERT_TRUE(FUi.ShowInfoPanel(panel));
    ASSERT_NE(NonModalDlg(), nullptr);
    TClickAndLook look;
    look.Start(NonModalDlg(), nullptr, &window);
    ASSERT_FALSE(HasFatalFailure());
    FUi.CloseInfoPanel();
    look.BlockUntilLooked();
    ExpectWindowWhereTheBoxWas(look);
    SetDialogMainWindow(nullptr);
}

TEST_F(ClosedBoxXvfb, TheWindowIsDrawnWhileTheSetupsOfAFileAreWritten)
{
    // Every answer 15 ms late: the write of four ESCs takes seconds.
    TWindowRig rig(TWindowRig::FlightCtrl, 4, 15);
    auto w = ShowFlightCtrlWindow();
    ReadFourEscs(*w, rig);
    ASSERT_FALSE(HasFatalFailure());

    // The four setups saved to a file, renamed there and read back.
    QTemporaryDir dir;
    FUi.File = dir.filePath(QStringLiteral("four.ixi"));
    w->actSaveMultipleESCSetupToIniFile->trigger();
    {
        TMemIniFile ini(FUi.File);
        ASSERT_EQ(ini.ReadSections().size(), 4) << FUi.Told.join('|').toStdString();
        for (int i = 1; i <= 4; ++i)
            ini.WriteString(QStringLiteral("ESC%1").arg(i), QStringLiteral("Eep_Name"), QStringLiteral("Loaded %1").arg(i));
        ASSERT_TRUE(ini.UpdateFile());
    }

    TClickAndLook look;
    OnNextModal([&](QWidget* box) {
        TfraMyMsgDlg* frame = OwnBox(box);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->lblMsg->text().contains(QStringLiteral("Do you want to write the paramters now")));
        look.Start(box, frame->btnYes, w.get());
    });
    w->actReadMultipleESCSetupFromIniFile->trigger();
    // The look was taken while the write still ran.
    EXPECT_TRUE(look.Looked);
    look.Join();
    // The window as it was while the box waited, its controls disabled.
    ExpectWindowWhereTheBoxWas(look);
    // And the write went to every ESC.
    for (int i = 0; i < 4; ++i) {
        TTorvan esc;
        esc.ReadSetupFromBinString(rig.Rig->Esc(i).SetupSection(), false);
        EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("Loaded %1").arg(i + 1));
    }
}

TEST_F(ClosedBoxXvfb, TheMusicWriteShowsTheWindowDisabledWhileItRuns)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 4, 15);
    auto w = ShowFlightCtrlWindow();
    ReadFourEscs(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    QTest::qWait(100); // drawn

    // The editor gives every ESC a new tune setting; its write question is
    // the program's own box, answered Yes with a click.
    TTorvanInterfaceManager::SetShowMusicEditorAll(
        [](TESCArray*, TTorvan*, TTorvanArray*, TTorvanMusicAr* music, uint8_t, bool, bool*, bool*, bool*) {
            for (int i = 1; i <= 4; ++i)
                (*music)[i].Eep_Note_Config = 0x84;
            return true;
        });
    struct TRestore {
        ~TRestore() { TTorvanInterfaceManager::SetShowMusicEditorAll({}); }
    } restore;
    // The button row, with the focus and the mouse already on the music
    // button: only the write can change how it looks.
    QPushButton* music = w->fraESCCombos1->btnShowMusicEditor;
    music->setFocus();
    RealMove(music);
    SettleInput(100);
    QTest::qWait(100);
    TClickAndLook look;
    OnNextModal([&](QWidget* box) {
        TfraMyMsgDlg* frame = OwnBox(box);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->lblMsg->text().contains(QStringLiteral("write the Music paramters")));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box, 5000));
        look.StartAt(ScreenArea({w->btnReadSetup, w->btnVerify}), frame->btnYes);
    });
    RealClick(music);
    ASSERT_TRUE(QTest::qWaitFor([&] { return look.Looked.load(); }, 10000));
    look.Join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->FControlsEnabled; }, 20000));
    EXPECT_NE(look.After, look.BoxOnScreen) << "Read Setup and its row drawn ready while the music was written";
    for (int i = 0; i < 4; ++i) {
        TTorvan esc;
        esc.ReadSetupFromBinString(rig.Rig->Esc(i).SetupSection(), false);
        EXPECT_EQ(esc.Get_Eep_Note_Config(), 0x84) << i;
    }
}

TEST_F(ClosedBoxXvfb, TheWindowShowsItsControlsDisabledAsAnActionBegins)
{
    // Read Setup through the flight controller waits seconds before the
    // ESCs answer (the wait for slow ESCs behind the FC, 5 s by default).
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    PickPort(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->Fifm->SetExtendedWaitTimeOnFCconnect(2000);
    QTest::qWait(100); // drawn

    // The port row, which the action disables: "..." loses its text.
    TClickAndLook look;
    look.StartAt(ScreenArea({w->btnComPorts, w->cbxComPorts}), w->btnReadSetup);
    ASSERT_FALSE(HasFatalFailure());
    QElapsedTimer action;
    action.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return look.Looked.load(); }, 10000));
    look.Join();
    // The look fell inside the action's wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->FControlsEnabled; }, 20000));
    EXPECT_GT(action.elapsed(), LookAfterMs + 500);
    EXPECT_NE(look.After, look.BoxOnScreen) << "the port row still drawn enabled while the action ran";
    EXPECT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
}

} // namespace
