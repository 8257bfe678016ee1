#pragma once
// The table of spin-box texts run through a motor test dialog's named sets:
// one set per text, each restored into a box that shows SpinCaseOld.

#include "IniFile.h"
#include "MotorTestDialog.h"
#include "SpinTextCases.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <gtest/gtest.h>

inline QString SpinTextSetName(size_t i)
{
    return QStringLiteral("text %1").arg(i);
}

// One set per case in the parameter file at path, holding its text under key.
inline void WriteSpinTextSets(const QString& path, const QString& key)
{
    TMemIniFile ini(path);
    size_t i = 0;
    for (const TSpinTextCase& c : SpinTextCases)
        ini.WriteString(SpinTextSetName(i++), key, QString::fromLatin1(c.Text));
    ASSERT_TRUE(ini.UpdateFile());
}

// Restores each set of WriteSpinTextSets in a dialog that lists them.
inline void ExpectSpinTextsRestored(TfraMotorTestDialog& dialog, QDoubleSpinBox* box)
{
    const int min = int(box->minimum());
    const int max = int(box->maximum());
    size_t i = 0;
    for (const TSpinTextCase& c : SpinTextCases) {
        SCOPED_TRACE(c.Text);
        box->setValue(SpinCaseOld);
        dialog.cbxSettings->setEditText(SpinTextSetName(i++));
        ASSERT_TRUE(dialog.btnRestoreSettings->isEnabled());
        dialog.btnRestoreSettings->click();
        EXPECT_EQ(box->value(), c.Expected(min, max, SpinCaseOld));
    }
}
