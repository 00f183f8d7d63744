/*
 * Gives the request senders the numbering, identity and send path they share, all read through the
 * borrowed param_. Send alone checks that pointer, so the other calls need param_ set beforehand.
 */
#include "client/core/business/business_client_fixture.h"

#include "client/core/business/business_send.h"

namespace zor {
namespace zovuv_ori {

uint32_t BusinessClientFixture::GetSeqIdPrefix() { return param_->seq_id_prefix; }

uint32_t BusinessClientFixture::NextRequestNo() {
    // Only uniqueness matters: the number orders nothing else.
    return param_->request_no.fetch_add(1, std::memory_order_relaxed);
}

int32_t BusinessClientFixture::GetInstanceId() { return param_->instance_id; }

// The pointer is into the shared string, so it lasts only while that string is neither changed nor
// destroyed.
const char* BusinessClientFixture::GetClientFeatureCode() {
    return param_->client_feature_code.c_str();
}

const char* BusinessClientFixture::GetOrderWay() { return param_->order_way.c_str(); }

ZORErrorCodeType BusinessClientFixture::Send(const char* data, uint32_t size) {
    if (param_ == nullptr || param_->business_send == nullptr) {
        return ZORErrorCode::kNotSuccessfullyConstructed;
    }
    return param_->business_send->Send(data, size);
}

}  // namespace zovuv_ori
}  // namespace zor
