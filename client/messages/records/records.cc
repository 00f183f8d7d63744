// What the session records need out of line: the factories, and the destructors that emit (and
// export) the vtables and type information here.
#include "client/messages/records/client_feature_code_impl.h"
#include "client/messages/records/connection_info_impl.h"

namespace zor {
namespace zovuv_ori {

ZORConnectionInfo::~ZORConnectionInfo() = default;

ClientFeatureCode* ClientFeatureCode::NewMessage() { return new ClientFeatureCodeImpl(); }

void ClientFeatureCode::DeleteMessage(ClientFeatureCode* msg) { delete msg; }

ClientFeatureCode::~ClientFeatureCode() = default;

}  // namespace zovuv_ori
}  // namespace zor
