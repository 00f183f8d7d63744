// The public C header declares the same functions the library defines: both declarations in
// one translation unit fail to compile when they differ (one C name, one type).

#include <gtest/gtest.h>

#include "client/core/util/paths.h"
#include "client/session/crypto/password_encryption.h"
#include "zor_zovuv_ori/zor_c_api.h"

namespace c_api_test {

TEST(CApi, PublicDeclarationsAreTheLibrarysOwn) {
    const void* functions[] = {
        reinterpret_cast<const void*>(&wai_getExecutablePath),
        reinterpret_cast<const void*>(&wai_getModulePath),
        reinterpret_cast<const void*>(&EncryptedPasswordRSA2048),
        reinterpret_cast<const void*>(&DecryptPasswordRSA2048),
        reinterpret_cast<const void*>(&EncryptedPasswordSha256),
        reinterpret_cast<const void*>(&DecryptPasswordSha256),
    };
    for (const void* f : functions) EXPECT_NE(f, nullptr);
    EXPECT_GT(wai_getExecutablePath(nullptr, 0, nullptr), 0);
}

}  // namespace c_api_test
