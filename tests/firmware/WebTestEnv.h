#pragma once
// Test folders and a settings file whose web service settings point at a
// loopback HTTPS server.

#include "HttpsTestServer.h"
#include "TestEnv.h"

#include <QByteArray>
#include <QString>

class TWebTestEnv {
public:
    TWebTestEnv();
    ~TWebTestEnv();

    // Status address base + "status" (the client appends ".php?..."), firmware
    // address base + "fw/", the test CA trusted through the settings.
    void UseServer(const THttpsTestServer& server);
    void SetSetting(const QString& key, const QString& value);

    // The key the client derives when no key is set, as hex digits.
    static QByteArray DefaultKeyHex();

    TTestFolders Folders;
};

// Starts a server with the default key; fails the current test when it cannot.
bool StartServer(THttpsTestServer& server);
