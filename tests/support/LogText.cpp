#include "LogText.h"

#include "MsgLog.h"

#include <QStringList>
#include <functional>

QString LogText()
{
    QStringList rows;
    std::function<void(const TColTreeViewItem&)> dump = [&](const TColTreeViewItem& e) {
        rows << e.Text();
        for (int i = 0; i < e.Count(); ++i)
            dump(*e.Items(i));
    };
    for (const auto& e : LogTopEntries())
        dump(*e);
    return rows.join(QLatin1Char('\n'));
}
