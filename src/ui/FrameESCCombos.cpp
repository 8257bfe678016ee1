#include "FrameESCCombos.h"

#include <QLabel>
#include <QVBoxLayout>

TfraESCCombos::TfraESCCombos(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCCombos1"));
    // The design size of the page; every tab takes the window height it gives.
    setMinimumSize(788, 540);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("ESC Setup"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void TfraESCCombos::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
}

void TfraESCCombos::UpdateWorkspace()
{
    ++UpdateWorkspaceCalls;
}

void TfraESCCombos::ApplyStyleToControls() {}
