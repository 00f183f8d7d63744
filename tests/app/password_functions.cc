// Calls the exported password functions as an application does, through the library's headers
// and dynamic symbols: the four password functions under their plain names, the three SHA-256
// functions under C++ names. A wrong linkage fails the link or the symbol checks here.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/session/crypto/password_encryption.h"
#include "client/session/crypto/sha256.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

std::string Take(char* buffer, uint32_t size) {
    std::string text = buffer ? std::string(buffer, size) : std::string();
    std::free(buffer);
    return text;
}

}  // namespace

int main() {
    const char* const kPlain[] = {"EncryptedPasswordRSA2048", "DecryptPasswordRSA2048",
                                  "EncryptedPasswordSha256", "DecryptPasswordSha256"};
    const char* const kMangled[] = {"_Z16Sha256InitialiseP13Sha256Context",
                                    "_Z12Sha256UpdateP13Sha256ContextPvj",
                                    "_Z14Sha256FinaliseP13Sha256ContextP11SHA256_HASH"};
    for (const char* name : kPlain) Check(dlsym(RTLD_DEFAULT, name) != nullptr, name);
    for (const char* name : kMangled) Check(dlsym(RTLD_DEFAULT, name) != nullptr, name);
    for (const char* name : {"Sha256Initialise", "Sha256Update", "Sha256Finalise"})
        Check(dlsym(RTLD_DEFAULT, name) == nullptr, "SHA-256 keeps C++ names");

    const char kAbc[] = "abc";
    const std::string kAbcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    Sha256Context context;
    SHA256_HASH digest;
    Sha256Initialise(&context);
    Sha256Update(&context, const_cast<char*>(kAbc), 3);
    Sha256Finalise(&context, &digest);
    Check(digest.bytes[0] == 0xba && digest.bytes[31] == 0xad, "Sha256 of abc");

    uint32_t out_len = 0;
    char* hex = EncryptedPasswordSha256(kAbc, 3, &out_len, nullptr, 0);
    const std::string text = Take(hex, out_len);
    Check(out_len == 64 && text == kAbcHex, "EncryptedPasswordSha256 of abc");
    Check(DecryptPasswordSha256(nullptr, 0, nullptr) == nullptr, "DecryptPasswordSha256");

    // Without the key variables the RSA functions give null and leave out_len alone.
    unsetenv("RSA_PUBLIC_KEY_PATH");
    unsetenv("RSA_PRIVATE_KEY_PATH");
    out_len = 77;
    Check(EncryptedPasswordRSA2048("pw", 2, &out_len, nullptr, 0) == nullptr && out_len == 77,
          "EncryptedPasswordRSA2048 without a key path");
    Check(DecryptPasswordRSA2048("AAAA", 4, &out_len) == nullptr && out_len == 77,
          "DecryptPasswordRSA2048 without a key path");

    std::printf("%s\n", failures == 0 ? "password functions: ok" : "password functions: FAILED");
    return failures == 0 ? 0 : 1;
}
