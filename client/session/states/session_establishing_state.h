#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// What the two establishing states share (id 1, "Establishing"): the login loop over the
// gateway locations, on the thread that called Establish. Each try connects, negotiates the
// session version and runs the login strategy of that version; the tries are spaced
// max_try_interval_milli apart, measured from the start of each. A Close from another thread,
// or Failure after an event, ends the loop at its next look, and every wait inside it.
class SessionEstablishingState : public api::SessionState {
public:
    int32_t Establish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                      uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                      uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    int32_t DoEstablish(const std::vector<api::Location>& locations, uint32_t max_try_times,
                        uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                        uint32_t heartbeat_milli, api::UserInfo& user_info) override;
    int32_t Close() override;
    using SessionState::Send;
    int32_t Send(const char* data, uint32_t len) override;
    int32_t Recover() override;
    uint8_t GetStateId() override { return api::kSessionEstablishing; }

    // The client version the settings dump names.
    static constexpr const char* kDumpVersion = "ZovuvOri_V2.2.2.4";

protected:
    // The negotiation of one try on a new connection: 0 to go on with the strategy, else the
    // try's result (the try then ends).
    virtual int32_t NegotiateTry(api::UserInfo& user_info, uint32_t heartbeat_milli) = 0;
    // Chooses the strategy of the negotiated version and runs it.
    virtual int32_t RunStrategy(api::UserInfo& user_info, uint32_t heartbeat_milli) = 0;
    // Lines the state adds to the settings dump.
    virtual void DumpMore(std::string& dump, const api::UserInfo& user_info) {}

    // The wait for the version query, in seconds: what dispatch is configured with.
    int32_t VersionWaitingSeconds();
    // After the negotiation: the version query above 1.2.0 and the bounded wait for its
    // answer, else (or without an answer) the empty answer handed to dispatch. 0, the send's
    // result when the query could not be sent (nothing is handed on then), or
    // kEstablishFailure when the session left Establishing meanwhile.
    int32_t QueryVersion(const std::atomic<int32_t>& version_query_flag);
    bool Current();
    // The answer to the version query (8100024): counted, handed on and marked in `flag`.
    // False for any other message.
    bool TakeVersionAnswer(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len,
                           std::atomic<int32_t>& flag);
    // True, with a log line, for an event of an earlier connection now that a later connect
    // is under way or up.
    // Called with event_mutex_ held.
    bool IgnoreStaleEvent(api::Connection::EventType type, const std::string& what);
    // What a login stopped from outside returns: kFailure once the session is in Failure, else
    // the last try's result, never 0 and never kFailure.
    int32_t LeftResult(int32_t result);

    // Held by OnEvent from its stale-event check to the end of what the event does; taken
    // by the loop once a new connection is up. A status check alone races the next connect:
    // an event of the previous connection that found it down could act on the new try.
    std::mutex event_mutex_;

private:
    std::string SettingsDump(const std::vector<api::Location>& locations, uint32_t max_try_times,
                             uint32_t max_try_interval_milli, uint32_t connect_timeout_milli,
                             uint32_t heartbeat_milli, const api::UserInfo& user_info);
};

}  // namespace zovuv_ori
}  // namespace zor
