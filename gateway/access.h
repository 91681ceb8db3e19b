// Who may be answered: the Host names served, and HTTP Basic credentials (RFC 7617).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gateway/password_file.h"

// True when the Host header `host` ("name" or "name:port") names one of `names` (ASCII case
// ignored; an IPv6 literal in brackets counts as its bracketed text) and, where it carries a
// port, that port is `port`. An empty or absent Host is refused.
bool HostAllowed(const std::string& host, const std::vector<std::string>& names, int port);

// Decodes the value of an Authorization header of the Basic scheme into the user's name and
// password (split at the first ":"). False for another scheme, malformed base64, no ":", or a
// decoded text holding a control byte.
bool DecodeBasicCredentials(const std::string& authorization, std::string& user,
                            std::string& password);

// Strict base64 (RFC 4648 section 4, padded); false for any other byte or a wrong length.
bool DecodeBase64(const std::string& text, std::string& bytes);
std::string EncodeBase64(const std::string& bytes);

// What a login came to.
enum class LoginResult {
    kAccepted,
    kRefused,   // wrong, malformed or too long credentials: 401
    kSlowDown,  // too many failures from this address lately: 429, nothing hashed
    kBusy,      // as many hashes as may run at once are running: 503, nothing hashed
};

// A password longer than this is refused without being hashed: the cost of some PBKDF2
// implementations grows with the password's length, and ours are 16 characters.
constexpr std::size_t kMaxPasswordBytes = 128;
// Failures one address may have within kFailureWindowMs before its tries are slowed to one
// every kSlowTryMs.
constexpr std::size_t kFreeFailures = 5;
constexpr long long kFailureWindowMs = 60000;
constexpr long long kSlowTryMs = 1000;
// Hashes that may run at once: each takes a processor for a while.
constexpr int kConcurrentHashes = 2;
// Credentials accepted, remembered so that the hash is computed once per browser, and
// addresses whose failures are remembered; past either bound the oldest are forgotten.
constexpr std::size_t kRememberedCredentials = 64;
constexpr std::size_t kRememberedAddresses = 4096;

// The gateway's check of Basic credentials against the password file, with the work it may
// cost bounded: credentials accepted once are taken again without hashing (so a valid user is
// never slowed by others' failures), a password above kMaxPasswordBytes is refused unhashed,
// an address with kFreeFailures failures within kFailureWindowMs gets one try a kSlowTryMs, and
// a try beyond kConcurrentHashes running hashes is turned away at once rather than queued, so
// no worker waits. A wrong user name costs the same hash as a wrong password. Check may be
// called from several threads at once.
class PasswordCheck {
public:
    // PBKDF2 as DerivePbkdf2Sha256 computes it, and the time in milliseconds of a steady clock.
    using Derive = std::function<bool(const std::string& password, const std::string& salt,
                                      unsigned long iterations, std::string& key)>;
    using Clock = std::function<long long()>;

    PasswordCheck(PasswordRecord record, Derive derive, Clock clock);

    // Checks the Authorization header value `authorization` of a request from `address`.
    LoginResult Check(const std::string& authorization, const std::string& address);

private:
    struct Client {
        std::deque<long long> failures;  // the newest kFreeFailures, oldest first
        long long lastTry = 0;
    };
    void CountFailure(const std::string& address, long long now);
    // Keeps the table of addresses within its bound, `keep` in it.
    void Forget(const std::string& keep, long long now);
    bool Slowed(const Client& client, long long now) const;

    const PasswordRecord m_record;
    const Derive m_derive;
    const Clock m_clock;
    std::mutex m_lock;
    std::set<std::string> m_accepted;
    std::map<std::string, Client> m_clients;
    int m_hashing = 0;
};
