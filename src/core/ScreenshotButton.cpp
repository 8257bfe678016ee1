/*
 * Creates and configures the button but connects no click handler, so the caller must do that; a
 * non-null parent owns the button under Qt's rules.
 */
#include "ScreenshotButton.h"

#include <QPushButton>

QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("<"), parent);
    button->setObjectName(objectName);
    button->setProperty(ScreenshotButtonProperty, true);
    button->setFixedSize(20, 21);
    button->setAutoDefault(false);
    // The sign alone says nothing to a screen reader.
    const QString name = QStringLiteral("Save screenshot");
    button->setAccessibleName(name);
    button->setToolTip(name);
    return button;
}
