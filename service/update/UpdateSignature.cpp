#include "service/update/UpdateSignature.h"

#include <sodium.h>

namespace tdv::service {

SignatureCheck checkSignature(const std::string& message, const std::string& signature,
                              const std::string& publicKeyHex) {
    if (sodium_init() < 0) return SignatureCheck::Unavailable;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    std::size_t keyLength = 0;
    if (publicKeyHex.size() != 2 * sizeof key ||
        sodium_hex2bin(key, sizeof key, publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength, nullptr) != 0 ||
        keyLength != sizeof key)
        return SignatureCheck::NoKey;
    static_assert(SignatureBytes == crypto_sign_BYTES);
    if (signature.size() != SignatureBytes) return SignatureCheck::Malformed;
    const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                               reinterpret_cast<const unsigned char*>(message.data()),
                                               message.size(), key);
    return rc == 0 ? SignatureCheck::Holds : SignatureCheck::Wrong;
}

}  // namespace tdv::service
