#pragma once
// Test environment: the program and documents folders always point into
// temporary folders, never the real home.

#include <QString>
#include <QTemporaryDir>
#include <memory>

class TTestFolders {
public:
    // Fresh program and documents folders, set in TORVAN_APP_DIR and
    // TORVAN_DOCUMENTS_DIR; with initPaths, InitGlobalPaths runs on them.
    explicit TTestFolders(bool initPaths = true);
    ~TTestFolders();
    QString AppDir() const;
    QString DocumentsDir() const;

private:
    std::unique_ptr<QTemporaryDir> FApp;
    std::unique_ptr<QTemporaryDir> FDocs;
    QByteArray FOldApp, FOldDocs;
};

// The path of a file under tests/fixtures.
QString FixturePath(const QString& name);
