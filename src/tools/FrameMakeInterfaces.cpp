#include "FrameMakeInterfaces.h"

#include <QLabel>
#include <QVBoxLayout>

TfraMakeInterfaces::TfraMakeInterfaces(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraMakeInterfaces1"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Make interfaces"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void TfraMakeInterfaces::Init(const QString& comPort, bool testPortOnEnum)
{
    FComPort = comPort;
    FTestPortOnEnum = testPortOnEnum;
    ++InitCalls;
}
