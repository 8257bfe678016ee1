/*
 * Keeps the main settings open while the object lives and writes a test server's addresses and CA
 * file into them; the start helper gives the server its key before starting it.
 */
#include "WebTestEnv.h"

#include "MainIniStorage.h"
#include "web_intf.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

TWebTestEnv::TWebTestEnv()
{
    OpenMainIni();
}

TWebTestEnv::~TWebTestEnv()
{
    CloseMainIni();
}

void TWebTestEnv::UseServer(const THttpsTestServer& server)
{
    SetSetting(WebSettingKeys::StatusServerBase, server.BaseUrl() + QStringLiteral("status"));
    SetSetting(WebSettingKeys::HexServerBase, server.BaseUrl() + QStringLiteral("fw/"));
    SetSetting(WebSettingKeys::CACertificates, HttpsTestCerts().CaFile);
}

void TWebTestEnv::SetSetting(const QString& key, const QString& value)
{
    MainIni->WriteString(WebSettingKeys::Section, key, value);
}

QByteArray TWebTestEnv::DefaultKeyHex()
{
    // SHA-256 gives 32 bytes, so 64 hex digits.
    return QCryptographicHash::hash(DefaultWebPassPhrase().toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool StartServer(THttpsTestServer& server)
{
    server.SetKeyHex(TWebTestEnv::DefaultKeyHex());
    const bool ok = server.Start();
    // EXPECT lets the function return, so callers must check the result.
    EXPECT_TRUE(ok) << server.ErrorText().toStdString();
    return ok;
}
