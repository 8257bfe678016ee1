#include "FrameESCFlash.h"

#include <QLabel>
#include <QVBoxLayout>

TfraESCFlash::TfraESCFlash(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCFlash1"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("ESC Flash"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void TfraESCFlash::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
    ++InitCalls;
}

void TfraESCFlash::UpdateWorkspace()
{
    ++UpdateWorkspaceCalls;
}
