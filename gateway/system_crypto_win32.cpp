// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <string>

#include "gateway/system_crypto.h"
#include "os/unique_handle.h"

namespace {

struct AlgorithmCloser {
    static BCRYPT_ALG_HANDLE None() { return nullptr; }
    static bool Close(BCRYPT_ALG_HANDLE algorithm) {
        return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(algorithm, 0));
    }
};
using Algorithm = UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmCloser>;

}  // namespace

bool DerivePbkdf2Sha256(const std::string& password, const std::string& salt,
                        unsigned long iterations, std::string& key) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
        return false;
    }
    Algorithm algorithm(opened);
    unsigned char derived[32];
    // CNG takes no null pointer for an empty password or salt.
    unsigned char none = 0;
    const NTSTATUS status = BCryptDeriveKeyPBKDF2(
        algorithm.Get(),
        password.empty() ? &none
                         : reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())),
        static_cast<ULONG>(password.size()),
        salt.empty() ? &none : reinterpret_cast<unsigned char*>(const_cast<char*>(salt.data())),
        static_cast<ULONG>(salt.size()), iterations, derived, sizeof derived, 0);
    if (!BCRYPT_SUCCESS(status))
        return false;
    key.assign(reinterpret_cast<const char*>(derived), sizeof derived);
    return true;
}

bool SystemRandom(std::size_t count, std::string& bytes) {
    bytes.assign(count, '\0');
    if (count == 0)
        return true;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<unsigned char*>(&bytes[0]),
                                          static_cast<ULONG>(count),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
