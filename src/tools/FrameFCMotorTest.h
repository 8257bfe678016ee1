#pragma once
// The "Motors" page: spins the motors through the flight controller. For now
// a placeholder with the members the main window calls. Motor test mode
// (FActive) ends some time after DeActivate or ExitFrame, as the real page's
// does once its poll cycle is over; StopDelayMs stands for that time.

#include <QFrame>
#include <functional>

class QPushButton;
class TTorvanInterfaceManager;

class TfraCFMotorTest : public QFrame {
    Q_OBJECT
public:
    explicit TfraCFMotorTest(QWidget* owner = nullptr);

    // Called each time the tab is entered.
    void Init(TTorvanInterfaceManager* ifm);
    // Called when the tab is left.
    void ExitFrame();
    void DeActivate();
    bool Active() const { return FActive; }

    QPushButton* btnCalibrateESC = nullptr;
    QPushButton* btnAltSpeedTest = nullptr;
    QPushButton* btnErpmNoiseTest = nullptr;
    QPushButton* btnThroLinearityTest = nullptr;

    TTorvanInterfaceManager* Fifm = nullptr;
    bool FActive = false;
    int StopDelayMs = 0;
    int InitCalls = 0;
    int ExitFrameCalls = 0;
    int DeActivateCalls = 0;
    // Runs at each DeActivate, before motor test mode ends.
    std::function<void()> OnDeActivate;

private:
    void StopLater();
};
