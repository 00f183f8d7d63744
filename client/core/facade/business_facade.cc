/*
 * Builds the parts of one API object, reads its settings and starts the proxy client, or tears
 * everything down and throws. The constructor creates the parts, checks the settings, gives the
 * handlers their pointers and calls ProxyClient::Init last; the failures it catches or detects
 * meet at one exit. To close, Mute comes first, then AwaitCallbacks, then destruction, which drops
 * the session before the handlers it was given pointers to.
 */
#include "client/core/facade/business_facade.h"

#include <stdexcept>
#include <string>

#include "client/session/log_sink.h"
#include "client/session/properties_impl.h"

namespace zor {
namespace zovuv_ori {

namespace {

constexpr const char* kFail = "BusinessFacade construct fail. ";

// The settings; each is read on its own (a bad value costs only its key).
void ReadSettings(const api::PropertiesImpl& p, ProxyClient::InitParam* s) {
    try {
        s->locations = p.GetString("locations", "");
        s->vob_user = p.GetString("vob_user", "");
        s->vob_password = p.GetString("vob_password", "");
        s->retransmit_mode = p.GetByte("retransmit_mode", 0);
        s->multi_channel_flag = p.GetByte("multi_channel_flag", 255);
        s->order_way = p.GetString("order_way", "");
        s->client_feature_code = p.GetString("client_feature_code", "");
        s->max_try_times = p.GetInt("1_max_try_times", 5);
        s->max_try_interval = p.GetInt("2_max_try_interval_milli", 5000);
        s->connect_timeout = p.GetInt("3_connect_timeout_milli", 5000);
        s->heartbeat_interval = p.GetInt("5_heartbeat_interval_milli", 5000);
        s->version_waiting_time = p.GetInt("8_get_version_waiting_time", 3);
        // The key's range stops at 254, so the 8-bit field holds whatever GetCpu gives.
        s->send_thread_cpu = static_cast<uint8_t>(p.GetCpu("send_thread_cpu", 255));
    } catch (const std::exception& e) {
        // Appending a null char pointer to a std::string is undefined, hence the fallback text.
        const char* what = e.what();
        ZOR_SESSION_LOG(api::LogLevel::kWarning,
                        std::string("Construct properties has illegal parameter! what: ") +
                            (what != nullptr ? what : "(null)"));
    }
}

// Returns the text of the first setting that fails, or nullptr when all pass. An absent
// multi_channel_flag reads as 255 and passes like 0 and 1, while 2 is refused; the three strings
// default to empty, so leaving one out is an error.
const char* Invalid(const ProxyClient::InitParam& s) {
    if (s.locations.empty()) return "locations is not set! ";
    if (s.order_way.empty()) return "order_way is not set! ";
    if (s.client_feature_code.empty()) return "client_feature_code is not set! ";
    if (s.multi_channel_flag != 0 && s.multi_channel_flag != 1 && s.multi_channel_flag != 255) {
        return "multi_channel_flag is invalid! ";
    }
    return nullptr;
}

}  // namespace

BusinessFacade::BusinessFacade(const api::PropertiesImpl& properties, Recorder* recorder,
                               ZORQuantHandler* handler, int32_t instance_id,
                               api::impl::UDPEngine* udp_engine)
    : recorder_(recorder), handler_(handler), instance_id_(instance_id) {
    // Stays false when a part's constructor throws a std::exception, so the settings are skipped
    // and control falls through to the common failure exit.
    bool built = false;
    try {
        proxy_client_ = std::make_unique<ProxyClient>();
        message_handler_ = std::make_unique<MessageHandlerExt>();
        event_handler_ = std::make_unique<EventHandlerExt>();
        fpga_message_handler_ = std::make_unique<FPGAMessageHandler>();
        session_facade_ = std::make_unique<SessionFacade>(properties, message_handler_.get(),
                                                          event_handler_.get(),
                                                          fpga_message_handler_.get(), udp_engine);
        built = true;
    } catch (const std::exception& e) {
        ZOR_SESSION_LOG(api::LogLevel::kError, std::string("SessionFacade: ") + e.what());
    }

    ProxyClient::InitParam settings;
    const char* invalid = nullptr;
    if (built) {
        ReadSettings(properties, &settings);
        invalid = Invalid(settings);
        if (invalid != nullptr) ZOR_SESSION_LOG(api::LogLevel::kError, invalid);
    }
    if (built && invalid == nullptr) {
        HandlerInitParam handlers;
        handlers.handler = handler;
        handlers.proxy_client = proxy_client_.get();
        handlers.recorder = recorder;
        // The handlers get their pointers before ProxyClient::Init runs, so none of them is still
        // unset once the client starts.
        message_handler_->Init(handlers);
        fpga_message_handler_->Init(handlers);
        event_handler_->Init(handler, proxy_client_.get());
        settings.instance_id = instance_id;
        settings.context = session_facade_->context.get();
        settings.recorder = recorder;
        const int32_t code = proxy_client_->Init(&settings);
        if (code == 0) {
            // Pads or cuts to exactly four characters without a terminator: "AB" becomes 'A', 'B'
            // and two blanks, and a fifth character is dropped.
            for (size_t i = 0; i < sizeof order_way_; ++i) {
                order_way_[i] = i < settings.order_way.size() ? settings.order_way[i] : ' ';
            }
            ZOR_SESSION_LOG(api::LogLevel::kInfo, "BusinessFacade construct success. ");
            return;
        }
        ZOR_SESSION_LOG(api::LogLevel::kError,
                        "ProxyClient Init Fail! error_code:" + std::to_string(code));
    }
    ZOR_SESSION_LOG(api::LogLevel::kError, kFail);
    // The destructor does not run for an object whose constructor throws, so the parts are
    // released here, in the same order as in a normal close.
    Release();
    throw std::runtime_error(kFail);
}

BusinessFacade::~BusinessFacade() { Release(); }

// The null checks cover parts that were never built or are already released.
void BusinessFacade::Mute() {
    if (message_handler_ != nullptr) message_handler_->mute.Set();
    if (fpga_message_handler_ != nullptr) fpga_message_handler_->mute.Set();
    if (event_handler_ != nullptr) event_handler_->mute.Set();
}

bool BusinessFacade::AwaitCallbacks(GracePeriod::Clock::time_point deadline) {
    // Each handler's for the whole bound: one that returned late makes no other wait longer.
    bool out = true;
    // The wait stands left of && so that it runs even when an earlier handler has timed out. All
    // three share one absolute deadline, so the total wait does not grow with the number of
    // handlers.
    if (message_handler_ != nullptr) out = message_handler_->mute.AwaitDeliveries(deadline) && out;
    if (fpga_message_handler_ != nullptr) {
        out = fpga_message_handler_->mute.AwaitDeliveries(deadline) && out;
    }
    if (event_handler_ != nullptr) out = event_handler_->mute.AwaitDeliveries(deadline) && out;
    return out;
}

// The order matters: the session holds raw pointers to the three handlers, so it goes before them.
// Resetting an empty pointer does nothing, so a second call or a half-built object is fine.
void BusinessFacade::Release() {
    session_facade_.reset();
    proxy_client_.reset();
    message_handler_.reset();
    event_handler_.reset();
    fpga_message_handler_.reset();
    recorder_ = nullptr;
    handler_ = nullptr;
}

}  // namespace zovuv_ori
}  // namespace zor
