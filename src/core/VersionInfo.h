#pragma once
#include <QString>

constexpr int ProductVersionNumber = 1032;

void SetProductName(const QString& name);
// The product name; the silent abort with "Product name wrong" when unset.
QString GetProductName();
QString VersionToText(int version);
QString GetProductVersion();
// "TorvanSuite32xm 64 1.0.3.2 " (one trailing blank).
QString GetProductTitle();
QString GetOwnerLine();
