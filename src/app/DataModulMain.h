#pragma once
// The data module: the image list of the shared 16 x 16 icons that the
// pages' undo/default buttons and the dialogs use. No code of its own.

#include <QIcon>
#include <QList>
#include <QObject>

class TDmMain : public QObject {
    Q_OBJECT
public:
    explicit TDmMain(QObject* owner = nullptr);

    // Undo, home, preferences, arrows, stop, open, save, delete, check and
    // cancel, each in a normal and a highlighted form.
    QList<QIcon> imlMain;
};

// The one data module; nullptr before start-up created it.
extern TDmMain* DmMain;
