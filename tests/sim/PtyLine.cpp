#include "PtyLine.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Serial ports take a lock file named after the tty ("LCK..pts_7"), and a
// program drops it only after it has closed the tty, which is when the
// kernel may hand the number to the next pseudo-terminal. Another test
// process that opens that new pair in between finds the lock of a live
// process of its own name and is refused. So a closed line keeps its host
// side open here for a while: its number is not handed out again until
// long after anyone who used it has let go.
class TRetiredSlaves {
public:
    void Retire(int fd)
    {
        std::lock_guard lock(FMutex);
        FFds.push_back(fd);
        if (FFds.size() > MaxHeld) {
            ::close(FFds.front());
            FFds.pop_front();
        }
    }

private:
    static constexpr size_t MaxHeld = 64;
    std::mutex FMutex;
    std::deque<int> FFds;
};

void RetireSlave(int fd)
{
    // Never destroyed: rigs may close lines during static destruction; the
    // process's end closes what is held.
    static auto* retired = new TRetiredSlaves;
    retired->Retire(fd);
}

} // namespace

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
    // The master goes first: the device node disappears and the host's
    // open tty hangs up, as when a USB adapter is pulled.
    if (FMaster >= 0)
        ::close(FMaster);
    if (FSlave >= 0)
        RetireSlave(FSlave);
    FSlave = FMaster = -1;
}

int TPtyLine::HostUnread() const
{
    if (FSlave < 0)
        return -1;
    // Bytes written to the master reach the slave's queue through a kernel
    // worker that a busy machine may run late; until then the count reads 0
    // as if the host had read them. A poll on the slave hands them over first.
    pollfd p{FSlave, POLLIN, 0};
    ::poll(&p, 1, 0);
    int n = 0;
    return ::ioctl(FSlave, FIONREAD, &n) == 0 ? n : -1;
}

int TPtyLine::LineSpeed() const
{
    return FSlave >= 0 ? TtyOutputSpeed(FSlave) : -1;
}
