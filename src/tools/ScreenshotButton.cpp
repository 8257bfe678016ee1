#include "ScreenshotButton.h"

#include <QPushButton>

QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("<"), parent);
    button->setObjectName(objectName);
    button->setFixedSize(20, 21);
    button->setAutoDefault(false);
    // Only the padding: background and border still come from the style.
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    return button;
}
