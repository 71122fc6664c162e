#pragma once
// A publisher's Ed25519 key pair made for one test, and the detached signatures it makes.
#include <sodium.h>

#include <cstdlib>
#include <string>

namespace tdv::test {

class UpdateSigner {
public:
    UpdateSigner() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(publicKey_, secretKey_);
    }
    ~UpdateSigner() { sodium_memzero(secretKey_, sizeof secretKey_); }
    UpdateSigner(const UpdateSigner&) = delete;
    UpdateSigner& operator=(const UpdateSigner&) = delete;

    // The public key as UpdatePublicKey holds it: 64 hexadecimal digits.
    std::string publicKeyHex() const {
        char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(hex, sizeof hex, publicKey_, sizeof publicKey_);
        return hex;
    }

    // The 64-byte detached signature over `message`.
    std::string sign(const std::string& message) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey_);
        return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
    }

private:
    unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace tdv::test
