/*
 * Points the environment variables for the program and documents folders at two temporary folders
 * while an object lives, then puts back the values saved at the start.
 */
#include "TestEnv.h"

#include "MainIniStorage.h"
#include "TorvanSConst.h"

TTestFolders::TTestFolders(bool initPaths)
    : FApp(std::make_unique<QTemporaryDir>()), FDocs(std::make_unique<QTemporaryDir>()),
      FOldApp(qgetenv("TORVAN_APP_DIR")), FOldDocs(qgetenv("TORVAN_DOCUMENTS_DIR"))
{
    qputenv("TORVAN_APP_DIR", FApp->path().toLocal8Bit());
    qputenv("TORVAN_DOCUMENTS_DIR", FDocs->path().toLocal8Bit());
    CloseMainIni();
    if (initPaths)
        InitGlobalPaths();
}

TTestFolders::~TTestFolders()
{
    // This body runs before the members are destroyed, so the ini is closed while its temporary
    // folders still exist.
    CloseMainIni();
    qputenv("TORVAN_APP_DIR", FOldApp);
    qputenv("TORVAN_DOCUMENTS_DIR", FOldDocs);
}

QString TTestFolders::AppDir() const
{
    return FApp->path() + QLatin1Char('/');
}

QString TTestFolders::DocumentsDir() const
{
    return FDocs->path() + QLatin1Char('/');
}

QString FixturePath(const QString& name)
{
    return QStringLiteral(TORVAN_FIXTURES_DIR) + QLatin1Char('/') + name;
}
