#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "os/local_socket.h"

namespace {

long long NowMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int Fail(int* error, int cause) {
    if (error)
        *error = cause;
    return -1;
}

}  // namespace

LocalSocket::~LocalSocket() {
    Disconnect();
}

bool LocalSocket::Await(short events) {
    for (;;) {
        const long long left = m_deadlineMilliseconds - NowMilliseconds();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        struct pollfd wait = {m_fd, events, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            errno = ETIMEDOUT;
        return ready > 0;
    }
}

int LocalSocket::Connect(const std::string& path, int milliseconds, int* error) {
    // A second connect on the same object starts afresh, whatever becomes of it.
    Disconnect();
    m_deadlineMilliseconds = NowMilliseconds() + milliseconds;
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path ||
        path.find('\0') != std::string::npos)
        return Fail(error, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.data(), path.size());

    // The file itself, not what a link names: a link is no socket of ours.
    struct stat file;
    if (lstat(path.c_str(), &file) != 0)
        return Fail(error, errno);
    if (!S_ISSOCK(file.st_mode) || file.st_uid != geteuid())
        return Fail(error, EPERM);

    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return Fail(error, errno);
    if (connect(m_fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return Disconnect(error, errno);
        if (!Await(POLLOUT))
            return Disconnect(error, errno);
        int failure = 0;
        socklen_t size = sizeof failure;
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0)
            return Disconnect(error, errno);
        if (failure != 0)
            return Disconnect(error, failure);
    }
#ifdef SO_PEERCRED
    // The file was checked before the connect: between the two, another could have been put in
    // its place (in a folder that is not only ours). The peer's own user settles it.
    struct ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid())
        return Disconnect(error, EPERM);
    m_peer = static_cast<long>(peer.pid);
#endif
    return 0;
}

int LocalSocket::Disconnect(int* error, int cause) {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_peer = 0;
    m_pending.clear();
    return Fail(error, cause);
}

int LocalSocket::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Await(POLLOUT))
            continue;
        return -1;
    }
    return m_fd >= 0 ? 0 : -1;
}

int LocalSocket::ReadLine(std::string& line, std::size_t maxBytes) {
    if (m_fd < 0)
        return -1;
    std::size_t searched = 0;
    for (;;) {
        const std::size_t end = m_pending.find('\n', searched);
        if (end != std::string::npos) {
            if (end > maxBytes)
                break;
            line.assign(m_pending, 0, end);
            m_pending.erase(0, end + 1);
            return 0;
        }
        searched = m_pending.size();
        if (searched > maxBytes)
            break;
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Await(POLLIN))
            continue;
        break;
    }
    // Closed, too long, too slow or failed: nothing more comes from this connection.
    return Disconnect();
}
