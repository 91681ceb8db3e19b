/*
 * Judges a request by its Host name and by its Basic credentials. PasswordCheck::Check takes a
 * login through stages, the cheap ones first: the remembered header values, the slowing of the
 * address, decoding, the bound on running hashes, and only then the hash. m_lock guards the
 * remembered credentials, the table of addresses and the count of running hashes, and is let go
 * while decoding and hashing so that other requests can go on. CountFailure, Forget and Slowed
 * take no lock themselves and rely on Check holding it.
 */
#include "gateway/access.h"

#include <cstddef>

#include "gateway/cgi_response.h"
#include "html/host_port.h"
#include "os/ascii.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

bool HostAllowed(const std::string& host, const std::vector<std::string>& names, int port) {
    HostAndPort parts;
    if (!SplitHostAndPort(host, parts))
        return false;
    int value = 0;
    if (parts.hasPort && (!ParsePort(parts.port, value) || value != port))
        return false;
    const std::string name(parts.host);
    for (const std::string& allowed : names) {
        if (SameHeaderName(name, allowed))
            return true;
    }
    return false;
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pads = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding counts only as the third or fourth character of the last group; elsewhere
            // "=" reaches Base64Value, which answers -1, as for "Z===".
            if (c == '=' && last && j >= 2) {
                v[j] = 0;
                ++pads;
                continue;
            }
            if (pads > 0)
                return false;
            v[j] = Base64Value(c);
            if (v[j] < 0)
                return false;
        }
        // Four 6-bit values make 24 bits: "Zg==" gives 25, 32, 0, 0, so triple is 0x660000, and
        // its two pads leave only the top byte, 0x66 or "f".
        const unsigned triple = (static_cast<unsigned>(v[0]) << 18) |
                                (static_cast<unsigned>(v[1]) << 12) |
                                (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        bytes += static_cast<char>((triple >> 16) & 0xff);
        if (pads < 2)
            bytes += static_cast<char>((triple >> 8) & 0xff);
        if (pads < 1)
            bytes += static_cast<char>(triple & 0xff);
    }
    return true;
}

std::string EncodeBase64(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Without the cast a byte from 0x80 up could be sign-extended and spill ones over the bits
        // of its neighbours.
        unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1)
            triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2)
            triple |= static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[(triple >> 18) & 63];
        text += kAlphabet[(triple >> 12) & 63];
        text += left > 1 ? kAlphabet[(triple >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[triple & 63] : '=';
    }
    return text;
}

bool DecodeBasicCredentials(const std::string& authorization, std::string& user,
                            std::string& password) {
    const std::size_t space = authorization.find(' ');
    if (space == std::string::npos || !SameHeaderName(authorization.substr(0, space), "Basic"))
        return false;
    std::size_t start = space;
    while (start < authorization.size() && authorization[start] == ' ') ++start;
    std::string decoded;
    if (!DecodeBase64(authorization.substr(start), decoded))
        return false;
    // Compared unsigned, as a signed char would put bytes from 0x80 up below 0x20 and refuse a
    // name or password in UTF-8.
    for (char c : decoded) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    user = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return true;
}

PasswordCheck::PasswordCheck(PasswordRecord record, Derive derive, Clock clock)
    : m_record(std::move(record)), m_derive(std::move(derive)), m_clock(std::move(clock)) {}

// The size test comes first because front() needs a failure to exist; with five kept, front() is
// the fifth newest, so all five must lie within the window.
bool PasswordCheck::Slowed(const Client& client, long long now) const {
    return client.failures.size() >= kFreeFailures &&
           now - client.failures.front() < kFailureWindowMs && now - client.lastTry < kSlowTryMs;
}

void PasswordCheck::Forget(const std::string& keep, long long now) {
    if (m_clients.size() <= kRememberedAddresses)
        return;
    // Addresses whose failures no longer count go first, then the one quiet the longest.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        const Client& client = it->second;
        // The newest failure decides: once it is too old to count, so are those before it.
        if (it->first != keep &&
            (client.failures.empty() || now - client.failures.back() >= kFailureWindowMs))
            it = m_clients.erase(it);
        else
            ++it;
    }
    while (m_clients.size() > kRememberedAddresses) {
        auto oldest = m_clients.end();
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            if (it->first != keep &&
                (oldest == m_clients.end() || it->second.lastTry < oldest->second.lastTry))
                oldest = it;
        }
        // There is an entry to erase here: the table holds more than kRememberedAddresses, so at
        // least one is not `keep`.
        m_clients.erase(oldest);
    }
}

void PasswordCheck::CountFailure(const std::string& address, long long now) {
    // The entry may have been dropped by Forget while the hash ran without the lock; operator[]
    // then makes a new one.
    Client& client = m_clients[address];
    client.failures.push_back(now);
    while (client.failures.size() > kFreeFailures) client.failures.pop_front();
    Forget(address, now);
}

LoginResult PasswordCheck::Check(const std::string& authorization, const std::string& address) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_accepted.count(authorization))
            return LoginResult::kAccepted;
        const long long now = m_clock();
        const auto known = m_clients.find(address);
        // A slowed try returns before lastTry is set, so an address that keeps trying still gets
        // one try through each kSlowTryMs.
        if (known != m_clients.end() && Slowed(known->second, now))
            return LoginResult::kSlowDown;
        m_clients[address].lastTry = now;
        Forget(address, now);
    }
    std::string user;
    std::string password;
    if (!DecodeBasicCredentials(authorization, user, password) ||
        password.size() > kMaxPasswordBytes) {
        std::lock_guard<std::mutex> hold(m_lock);
        CountFailure(address, m_clock());
        return LoginResult::kRefused;
    }
    {
        // Taking a slot and testing the bound happen under one lock, so two threads cannot both
        // take the last one.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_hashing >= kConcurrentHashes)
            return LoginResult::kBusy;
        ++m_hashing;
    }
    std::string key;
    const bool derived = m_derive(password, m_record.salt, m_record.iterations, key);
    // Both compared, so that the time taken does not tell which one was wrong.
    const bool userRight = ConstantTimeEqual(user, m_record.user);
    const bool keyRight = derived && ConstantTimeEqual(key, m_record.hash);
    // Held to the end of the method, covering the slot given back as well as the failure or the
    // credentials recorded.
    std::lock_guard<std::mutex> hold(m_lock);
    --m_hashing;
    if (!userRight || !keyRight) {
        CountFailure(address, m_clock());
        return LoginResult::kRefused;
    }
    // The set keeps no order of age, so when full it is emptied whole; each browser then costs one
    // more hash.
    if (m_accepted.size() >= kRememberedCredentials)
        m_accepted.clear();
    m_accepted.insert(authorization);
    return LoginResult::kAccepted;
}
