/*
 * Flattens the log tree for tests: both functions start from LogTopEntries() and visit a parent
 * before its children, one collecting texts, the other testing runs.
 */
#include "LogText.h"

#include "MsgLog.h"

#include <QStringList>
#include <functional>

QString LogText()
{
    QStringList rows;
    // A std::function, because a plain lambda cannot call itself by name.
    std::function<void(const TColTreeViewItem&)> dump = [&](const TColTreeViewItem& e) {
        rows << e.Text();
        for (int i = 0; i < e.Count(); ++i)
            dump(*e.Items(i));
    };
    for (const auto& e : LogTopEntries())
        dump(*e);
    return rows.join(QLatin1Char('\n'));
}

bool LogHasRunWhere(const std::function<bool(const TColStrRec&)>& test)
{
    // Stops at the first run that passes.
    std::function<bool(const TColTreeViewItem&)> find = [&](const TColTreeViewItem& e) {
        for (const TColStrRec& run : e.FColStrList)
            if (test(run))
                return true;
        for (int i = 0; i < e.Count(); ++i)
            if (find(*e.Items(i)))
                return true;
        return false;
    };
    for (const auto& e : LogTopEntries())
        if (find(*e))
            return true;
    return false;
}
