#include "PtyLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

TPtyLine::~TPtyLine()
{
    Close();
}

bool TPtyLine::Open(QString* error)
{
    Close();
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno)));
        Close();
        return false;
    };
    FMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FMaster < 0)
        return fail("posix_openpt");
    if (grantpt(FMaster) != 0 || unlockpt(FMaster) != 0)
        return fail("unlockpt");
    char name[128] = {};
    if (ptsname_r(FMaster, name, sizeof name) != 0)
        return fail("ptsname");
    FSlavePath = QString::fromLocal8Bit(name);
    FSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FSlave < 0)
        return fail("open slave");
    termios t{};
    if (tcgetattr(FSlave, &t) != 0)
        return fail("tcgetattr");
    // Raw from the start: no echo, no line editing, no CR/LF translation.
    cfmakeraw(&t);
    if (tcsetattr(FSlave, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    return true;
}

void TPtyLine::Close()
{
    if (FSlave >= 0)
        ::close(FSlave);
    if (FMaster >= 0)
        ::close(FMaster);
    FSlave = FMaster = -1;
}

int TPtyLine::LineSpeed() const
{
    return FSlave >= 0 ? TtyOutputSpeed(FSlave) : -1;
}
