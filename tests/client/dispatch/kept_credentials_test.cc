// A kept request's copy holds the transformed passwords it was sent with. When an answer or a
// rejection ends the exchange, the copy is freed with its password bytes overwritten and the
// rest of the frame as it was; a frame without credentials is freed as it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/wire/credential_spans.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test {
namespace kept_credentials_test {

namespace vob = zor::vob;
namespace sim = gateway_sim;
using zor::zovuv_ori::RequestCache;

constexpr int64_t kSeq = (int64_t{7} << 32) | 9;
const char* const kPasswords[] = {"pw-login-1", "pw-fund-22", "pw-bank-333"};

// Every frame with credentials freed while installed, as it was just before it was freed.
class FreedFrames {
public:
    FreedFrames() {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
        vob::wire::SetFreedCredentialFrameHookForTest(&Keep);
    }
    ~FreedFrames() { vob::wire::SetFreedCredentialFrameHookForTest(nullptr); }

    // The freed frames of `msg_type`.
    std::vector<std::string> OfType(uint32_t msg_type) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& f : frames_) {
            if (f.size() >= 4 && vob::LoadBE<uint32_t>(f.data()) == msg_type) out.push_back(f);
        }
        return out;
    }

    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    static void Keep(const char* data, uint32_t capacity) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.emplace_back(data, capacity);
    }
    static std::mutex mutex_;
    static std::vector<std::string> frames_;
};
std::mutex FreedFrames::mutex_;
std::vector<std::string> FreedFrames::frames_;

std::string Text(std::string_view v) { return std::string(v); }

vob::VobMsgCashBankSecuritiesFundTransfer_v8 BankTransfer() {
    vob::VobMsgCashBankSecuritiesFundTransfer_v8 t;
    t.SetCustId("C001", 4);
    t.SetPassword(kPasswords[0], 10);
    t.SetFundPassword(kPasswords[1], 10);
    t.SetBankPassword(kPasswords[2], 11);
    t.SetClientSeqId(kSeq);
    return t;
}

// `freed` is `sent` with each password's bytes, and nothing else, turned to zeros.
void ExpectWipedCopyOf(const std::string& sent, const std::string& freed,
                       const std::vector<std::string>& passwords) {
    ASSERT_EQ(freed.size(), sent.size());
    std::string expected = sent;
    for (const std::string& p : passwords) {
        const size_t at = sent.find(p);
        ASSERT_NE(at, std::string::npos) << p;
        EXPECT_EQ(freed.find(p), std::string::npos) << p;
        for (size_t i = 0; i < p.size(); ++i) expected[at + i] = '\0';
        // The length word in front of the text goes too.
        for (size_t i = at - 4; i < at; ++i) expected[i] = '\0';
    }
    EXPECT_EQ(freed, expected);
}

// The kept bank-securities transfer and repayment, ended by their answer and by a rejection.
TEST(KeptCredentials, AnEndedExchangeFreesItsCopyWithThePasswordsWiped) {
    struct Case {
        const char* what;
        RequestCache cache;
        std::string answer;
        bool bank;
    };
    vob::VobMsgCashBankSecuritiesFundTransferResult_v8 bank_answer;
    bank_answer.SetClientSeqId(kSeq);
    vob::VobMsgExtRepayResult_v8 repay_answer;
    repay_answer.SetClientSeqId(kSeq);
    const auto rejection = [](uint32_t type) {
        sim::Rejection r;
        r.rejected_type = type;
        r.client_seq_id = kSeq;
        r.reject_reason_code = 46;
        return sim::BizRejection(r);
    };
    for (const Case& c :
         {Case{"bank answer", RequestCache::kCashBanksSecuritiesFundTransfer,
               sim::FrameOf(bank_answer), true},
          Case{"bank rejection", RequestCache::kCashBanksSecuritiesFundTransfer, rejection(8000044),
               true},
          Case{"repay answer", RequestCache::kMarginRepay, sim::FrameOf(repay_answer), false},
          Case{"repay rejection", RequestCache::kMarginRepay, rejection(8000106), false}}) {
        SCOPED_TRACE(c.what);
        DispatchRig rig;
        std::string sent;
        uint32_t type;
        std::vector<std::string> passwords;
        if (c.bank) {
            const auto request = BankTransfer();
            sent = sim::FrameOf(request);
            type = request.kMsgType;
            passwords = {kPasswords[0], kPasswords[1], kPasswords[2]};
            rig.services.SaveRequest(c.cache, kSeq, 5, request);
        } else {
            vob::VobMsgExtRepay_v8 request;
            request.SetCustId("C001", 4);
            request.SetPassword(kPasswords[0], 10);
            request.SetClientSeqId(kSeq);
            sent = sim::FrameOf(request);
            type = request.kMsgType;
            passwords = {kPasswords[0]};
            rig.services.SaveRequest(c.cache, kSeq, 5, request);
        }
        FreedFrames freed;
        rig.Feed(c.answer);
        ASSERT_EQ(rig.app.Calls().size(), 1u);
        EXPECT_EQ(rig.services.CacheCount(c.cache), 0);
        const auto frames = freed.OfType(type);
        ASSERT_EQ(frames.size(), 1u);
        ExpectWipedCopyOf(sent, frames[0], passwords);
    }
}

// The wipe reads the frame's own field table: nothing but the credentials changes, also when
// a credential is empty, and a built message with credentials is wiped when it goes too.
TEST(KeptCredentials, OnlyTheCredentialBytesAreWiped) {
    std::string sent;
    {
        FreedFrames freed;
        {
            vob::VobMsgCashBankSecuritiesFundTransfer_v8 t;
            t.SetCustId("C001", 4);
            t.SetFundPassword(kPasswords[1], 10);
            t.SetRemark("remark", 6);
            sent = sim::FrameOf(t);
        }
        const auto frames = freed.OfType(8000044);
        ASSERT_EQ(frames.size(), 1u);
        // The block may be larger than the frame: its tail is zeros.
        const std::string& block = frames[0];
        ASSERT_GE(block.size(), sent.size());
        EXPECT_EQ(block.substr(sent.size()), std::string(block.size() - sent.size(), '\0'));
        ExpectWipedCopyOf(sent, block.substr(0, sent.size()), {kPasswords[1]});
        EXPECT_NE(block.find("remark"), std::string::npos);
    }
}

// A request that grows after its passwords were set leaves its old buffer overwritten whole.
TEST(KeptCredentials, AGrowingRequestWipesTheBufferItLeaves) {
    FreedFrames freed;
    vob::VobMsgCashBankSecuritiesFundTransfer_v8 t = BankTransfer();
    const std::string big(3000, 'x');
    t.SetExtraData(big.data(), static_cast<uint32_t>(big.size()));
    const std::vector<std::string> frames = freed.All();
    ASSERT_FALSE(frames.empty());
    for (const std::string& f : frames) {
        EXPECT_EQ(f.find_first_not_of('\0'), std::string::npos);
    }
    EXPECT_EQ(Text(t.GetExtraData()), big);
}

}  // namespace kept_credentials_test
}  // namespace zor_test
