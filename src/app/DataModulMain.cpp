/*
 * Fills the data module's icon list from the application's style, two entries per glyph: glyph n,
 * counted from 0, lands at index 2n and its active form at 2n + 1. The trash icon, n = 8, is thus
 * at 16 and 17.
 */
#include "DataModulMain.h"

#include <QApplication>
#include <QStyle>

TDmMain* DmMain = nullptr;

TDmMain::TDmMain(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DmMain"));
    const QStyle::StandardPixmap glyphs[] = {
        QStyle::SP_ArrowBack,           QStyle::SP_DirHomeIcon,       QStyle::SP_FileDialogDetailedView,
        QStyle::SP_ArrowUp,             QStyle::SP_ArrowDown,         QStyle::SP_BrowserStop,
        QStyle::SP_DialogOpenButton,    QStyle::SP_DialogSaveButton,  QStyle::SP_TrashIcon,
        QStyle::SP_DialogApplyButton,   QStyle::SP_DialogCancelButton,
    };
    // Inserting or reordering a glyph shifts the indexes of those after it.
    for (const auto g : glyphs) {
        const QIcon icon = QApplication::style()->standardIcon(g);
        imlMain << icon;
        // The highlighted form: the same glyph in the active mode.
        imlMain << QIcon(icon.pixmap(16, 16, QIcon::Active));
    }
}
