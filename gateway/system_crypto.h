// The system's cryptography for the password file: key derivation and random bytes.
// Windows: CNG (gateway/system_crypto_win32.cpp).
#pragma once

#include <cstddef>
#include <string>

// PBKDF2 with HMAC-SHA256 (RFC 8018) by the system's cryptography: 32 bytes into `key`.
bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt,
                        unsigned long iterations, std::string& key);

// `count` bytes from the system's cryptographic random generator.
bool SystemRandom(std::size_t count, std::string& bytes);
