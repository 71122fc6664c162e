// The update signature check over a key text, a signature and a program's bytes: the
// input is the key's hexadecimal text, a newline, the signature, a newline and the
// program. A published key is tried too, with the rest of the input as its signature.
#include "service/update/UpdateSignature.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string takeLine(std::string& text) {
    const auto end = text.find('\n');
    std::string line = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tdv::service;
    // A key made once per process, so that well-formed signatures meet a real key.
    static const std::string publicKeyHex = [] {
        if (sodium_init() < 0) std::abort();
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        char hex[2 * sizeof pk + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        return std::string(hex);
    }();
    std::string rest(reinterpret_cast<const char*>(data), size);
    const std::string key = takeLine(rest);
    const std::string signature = takeLine(rest);
    (void)checkSignature(rest, signature, key);
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string prefix = whole.substr(0, SignatureBytes);
    const SignatureCheck withRealKey = checkSignature(whole.substr(prefix.size()), prefix, publicKeyHex);
    if (withRealKey == SignatureCheck::Holds) std::abort();  // no input forges the publisher's signature
    if (withRealKey == SignatureCheck::NoKey) std::abort();
    return 0;
}
