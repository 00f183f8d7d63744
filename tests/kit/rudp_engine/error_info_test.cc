#include "kit/rudp_engine/error_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/rudp_engine/udp_engine.h"

namespace tuk_impl {
namespace rudp {
namespace error_info_test {

TEST(ErrorInfoTest, LongTextIsCutAndAShorterOneLeavesNoTail) {
    SetErrorInfo(std::string(300, 'x'));
    const char* text = GetErrorInfo();
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
    EXPECT_EQ(UdpEngine::GetLastError(), text);

    SetErrorInfo("short");
    EXPECT_STREQ(GetErrorInfo(), "short");
    // Every byte after the text, up to the last, is zero.
    for (size_t i = 5; i < kErrorInfoSize; ++i) ASSERT_EQ(GetErrorInfo()[i], '\0') << i;

    SetErrorInfo("");
    EXPECT_STREQ(UdpEngine::GetLastError(), "");
}

}  // namespace error_info_test
}  // namespace rudp
}  // namespace tuk_impl
