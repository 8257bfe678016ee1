#include "FrameESCTable.h"

#include <QLabel>
#include <QVBoxLayout>

TfraESCTable::TfraESCTable(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCTable1"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("ESC overview"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

void TfraESCTable::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
}

void TfraESCTable::UpdateWorkspace()
{
    if (FUpdateLocked)
        return;
    ++UpdateWorkspaceCalls;
}
