#include "FrameFCMotorTest.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfraCFMotorTest::TfraCFMotorTest(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraCFMotorTest1"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Test Motors"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto button = [this, layout](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false);
        layout->addWidget(b);
        return b;
    };
    btnCalibrateESC = button("btnCalibrateESC", "Calibrate ESCs");
    btnAltSpeedTest = button("btnAltSpeedTest", "Alt Speed Test");
    btnErpmNoiseTest = button("btnErpmNoiseTest", "RPM NoiseTest");
    btnThroLinearityTest = button("btnThroLinearityTest", "Thro Linearity Test");
}

void TfraCFMotorTest::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
    ++InitCalls;
}

void TfraCFMotorTest::ExitFrame()
{
    ++ExitFrameCalls;
    StopLater();
}

void TfraCFMotorTest::DeActivate()
{
    ++DeActivateCalls;
    if (OnDeActivate)
        OnDeActivate();
    StopLater();
}

void TfraCFMotorTest::StopLater()
{
    if (!FActive)
        return;
    QTimer::singleShot(StopDelayMs, this, [this] { FActive = false; });
}
