#pragma once
// The application settings file: SettingsDir + product name + ".ini", held in
// memory and written back on request and at program end.

#include "IniFile.h"

#include <QStringList>
#include <memory>

class QWidget;

class TMainIniFile : public TMemIniFile {
public:
    explicit TMainIniFile(const QString& fileName);
    ~TMainIniFile() override;

    void WriteIniVersion();

    QString FlashTorvanDir() const;
    void SetFlashTorvanDir(const QString& dir);
    QString SaveLogDir() const;
    void SetSaveLogDir(const QString& dir);
    QString ScreenshotDir() const;
    void SetScreenshotDir(const QString& dir);

    // Window placement; the section is the window's object name. Nothing
    // happens for nullptr.
    void ReadFormStateSizePos(QWidget* form);
    void WriteFormStateSizePos(QWidget* form);
    void ReadFormPos(QWidget* form);
    void WriteFormPos(QWidget* form);
    void ReadFormSize(QWidget* form);
    void WriteFormSize(QWidget* form);
    void ReadFormSizePos(QWidget* form);
    void WriteFormSizePos(QWidget* form);

    // Styles: the built-in "Allports" style sheet.
    void ReadStyle();
    void WriteStyle();
    void RegisterStyles();
    int GetStyleNameCount() const;
    QString GetStyleName(int idx) const;

private:
    QString ReadFolder(const QString& ident, const QString& defaultDir) const;
    void WriteFolder(const QString& ident, const QString& dir, const QString& defaultDir);

    QStringList FStyleNames;
};

// The one settings file of the program; nullptr until OpenMainIni.
extern TMainIniFile* MainIni;

// Creates MainIni on first call (writing a new file with its [Creation] keys
// when none exists); true when MainIni exists and its file is on disk.
bool OpenMainIni();
// Frees MainIni, writing pending changes (program end; tests).
void CloseMainIni();

// The name of the built-in style.
inline constexpr const char* BuiltInStyleName = "Allports";
