/*
 * Keeps the product name given at start-up and builds the version and title texts from it and the
 * compiled-in version number.
 */
#include "VersionInfo.h"

#include "MsgDialogs.h"

namespace {
QString gProductName;
}

void SetProductName(const QString& name)
{
    gProductName = name;
}

QString GetProductName()
{
    if (gProductName.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Product name wrong"));
    return gProductName;
}

QString VersionToText(int version)
{
    if (version <= 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version / 1000)
        .arg((version % 1000) / 100)
        .arg((version % 100) / 10)
        .arg(version % 10);
}

QString GetProductVersion()
{
    const QString v = VersionToText(ProductVersionNumber);
    if (v.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Product version wrong"));
    return v;
}

QString GetProductTitle()
{
    return GetProductName() + QStringLiteral(" 64") + QStringLiteral(" ") + GetProductVersion() + QStringLiteral(" ");
}

QString GetOwnerLine()
{
    return QStringLiteral("Copyright (c) the TorvanSuite32xm developers");
}
