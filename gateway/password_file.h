// The gateway's password file: one user's name and a salted PBKDF2-SHA256 hash of their
// password, the only thing the gateway keeps to check Basic credentials against.
//
// File format: one line "NAME:pbkdf2-sha256:ITERATIONS:SALT:HASH" ending in LF or CR LF, SALT
// (16 bytes or more) and HASH (32 bytes) in lower-case hexadecimal. NAME holds no ":" and no
// control byte. Read as an editor leaves it: a UTF-8 byte-order mark, blank lines, and spaces or
// tabs around the line and its fields are passed over. Anything else in the file (a second
// line, UTF-16) makes it damaged.
#pragma once

#include <string>

struct PasswordRecord {
    std::string user;
    unsigned long iterations = 0;
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes, 32 of them
};

// Iterations for a new file: the hash is checked once per visitor's credentials, the gateway
// remembering the credentials it accepted, so the cost is paid once per browser, not per page.
constexpr unsigned long kPasswordIterations = 600000;

// Reads `contents` into `record`. False for a damaged file, with `why` saying in a few words
// (one line) what is wrong.
bool ParsePasswordFile(const std::string& contents, PasswordRecord& record, std::string& why);

// The file's bytes for `record`, CR LF ended.
std::string FormatPasswordFile(const PasswordRecord& record);

// A password a person can type on a phone: 16 characters from letters and digits that no font
// confuses, each chosen from `random` (at least 64 random bytes; a byte that would favour some
// characters is skipped). Empty when `random` runs out first.
std::string PasswordFromRandom(const std::string& random);

// True when `a` and `b` are equal, taking the same time wherever they differ.
bool ConstantTimeEqual(const std::string& a, const std::string& b);
