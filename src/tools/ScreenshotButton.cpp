/*
 * Builds a small button and leaves its click to the caller.
 */
#include "ScreenshotButton.h"

#include <QPushButton>

QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("<"), parent);
    button->setObjectName(objectName);
    button->setFixedSize(20, 21);
    // Inside a QDialog, Enter could otherwise press it.
    button->setAutoDefault(false);
    return button;
}
