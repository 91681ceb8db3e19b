// A client of a local (Unix-domain) stream socket of this user: one connection, a few lines
// sent and read, every step bounded in time and in size.
//
// Only a socket file that is a socket and belongs to the process's effective user is used, and
// where the system tells who listens on the other end (Linux's SO_PEERCRED), only a peer of the
// same user: a regular file, a link, another user's socket or a peer of another user is
// refused, so nothing that another user placed or runs is ever spoken to.
#pragma once

#include <cstddef>
#include <string>

class LocalSocket {
public:
    LocalSocket() = default;
    ~LocalSocket();
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    // Connects to the socket file `path` (an absolute path of the host), checked as above.
    // Every later call of this connection shares one budget of `milliseconds` from now. 0 when
    // connected; -1 when the file is missing, is not this user's socket, nobody listens, the
    // path is too long for the system, or the budget passed (no connection is left open then,
    // not even an earlier one); `error` receives the errno value (EPERM for a file that is not
    // this user's socket, ETIMEDOUT for the budget).
    int Connect(const std::string& path, int milliseconds, int* error = nullptr);

    // The process id of the peer, where the system tells it (Linux); 0 when it does not.
    long PeerProcess() const { return m_peer; }

    // Sends all of `bytes`. 0, or -1 when not connected, the peer is gone or the budget passed.
    int Send(const std::string& bytes);

    // Reads one line (its "\n" not included) into `line`. -1 when not connected, the peer
    // closed first, the budget passed, or the line would pass `maxBytes` (nothing more is read
    // then: the connection is of no further use).
    int ReadLine(std::string& line, std::size_t maxBytes);

private:
    // Waits, within the budget, until the socket is ready for `events` (poll's). False when
    // the budget passed or the wait failed.
    bool Await(short events);
    // Closes the connection, if any; -1, with `cause` in `error` when given.
    int Disconnect(int* error = nullptr, int cause = 0);

    int m_fd = -1;
    long m_peer = 0;
    long long m_deadlineMilliseconds = 0;
    std::string m_pending;  // bytes read past the last line handed out
};
