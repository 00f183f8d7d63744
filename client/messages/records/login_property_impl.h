#pragma once

#include <cstdint>
#include <string>

#include "zor_zovuv_ori/zor_records.h"

namespace zor {
namespace zovuv_ori {

class ZORLoginPropertyImpl final : public ZORLoginProperty {
public:
    static constexpr size_t kUserIdWidth = 16;
    static constexpr size_t kBranchIdWidth = 10;
    static constexpr size_t kPasswordWidth = 1000;

    ZORLoginPropertyImpl() = default;
    // Wipes the password.
    ~ZORLoginPropertyImpl() override;

    void SetUserId(const char* user_id) override;
    const char* GetUserId() const override { return user_id_; }
    void SetBranchId(const char* branch_id) override;
    const char* GetBranchId() const override { return branch_id_; }
    void SetPassword(const char* password) override;
    const char* GetPassword() const override { return password_; }
    void SetLoginMode(uint8_t login_mode) override { login_mode_ = login_mode; }
    uint8_t GetLoginMode() const override { return login_mode_; }
    void SetExtraData(const char* extra_data) override;
    const char* GetExtraData() const override { return extra_data_.c_str(); }
    void SetConnectChannel(uint8_t connect_channel) override { connect_channel_ = connect_channel; }
    uint8_t GetConnectChannel() const override { return connect_channel_; }

    // Whether the setters ran (an empty text counts): Login refuses a property without them.
    bool HasUserId() const { return (set_marks_ & kUserIdSet) != 0; }
    bool HasPassword() const { return (set_marks_ & kPasswordSet) != 0; }

    // "ZORLoginProperty: <user_id=..|branch_id=..|password=******|login_mode=..|extra_data=..|
    // connect_channel=..|>", the password always masked. Valid until the next call.
    const char* ToString() const;

private:
    static constexpr uint32_t kUserIdSet = 2;
    static constexpr uint32_t kPasswordSet = 4;

    uint32_t set_marks_ = 0;
    // Each field keeps one byte more than its width, never written: the text stays terminated.
    char user_id_[kUserIdWidth + 1] = {};
    char branch_id_[kBranchIdWidth + 1] = {};
    char password_[kPasswordWidth + 1] = {};
    uint8_t login_mode_ = 2;  // ZORLoginModeConst::kFundAccountIDMode
    std::string extra_data_;
    uint8_t connect_channel_ = 0;  // ZORConnectChannelConst::kSoftChannel
    mutable std::string print_;
};

}  // namespace zovuv_ori
}  // namespace zor
