#include "Startup.h"

#include "MainIniStorage.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QGuiApplication>

bool PrepareStartup(QString& errorMessage)
{
    if (!InitGlobalPaths(&errorMessage))
        return false;
    if (!OpenMainIni()) {
        errorMessage = QStringLiteral("Unable to create the settings file \"%1\".")
                           .arg(SettingsDir + GetProductName() + QStringLiteral(".ini"));
        return false;
    }
    MainIni->ReadStyle();
    QGuiApplication::setApplicationDisplayName(GetProductTitle());
    return true;
}
