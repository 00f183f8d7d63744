#include "client/core/log/client_log.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <spdlog/logger.h>

#include "client/core/log/log_formatters.h"
#include "client/core/log/rolling_file_appender.h"

namespace zor {
namespace api {

namespace log_detail {
std::atomic<uint8_t> g_severity[2];
}  // namespace log_detail

namespace {

constexpr uint8_t kMaxSeverity = 6;

// The loggers and their sinks live until the process ends, so a line from any thread, even
// during exit, finds them whole. Published with release once built.
std::atomic<spdlog::logger*> g_loggers[2];
std::mutex g_init_mutex;
// Each log's sink, once its file is open; the logger keeps it alive.
std::shared_ptr<RollingFileAppenderEx> g_sinks[2];
// Loggers DropFileLogs took away: kept, a line may still be on its way through one.
std::vector<spdlog::logger*>* const g_retired = new std::vector<spdlog::logger*>;

spdlog::level::level_enum SpdLevel(LogLevel level) {
    switch (level) {
        case LogLevel::kFatal:
            return spdlog::level::critical;
        case LogLevel::kError:
            return spdlog::level::err;
        case LogLevel::kWarning:
            return spdlog::level::warn;
        case LogLevel::kInfo:
            return spdlog::level::info;
        case LogLevel::kDebug:
            return spdlog::level::debug;
        case LogLevel::kVerbose:
            return spdlog::level::trace;
    }
    return spdlog::level::trace;
}

// 0 writes nothing; 1..6 as LogLevel.
spdlog::level::level_enum SpdThreshold(uint8_t severity) {
    return severity == 0 ? spdlog::level::off : SpdLevel(static_cast<LogLevel>(severity));
}

void Submit(int instance, LogLevel level, const char* function, int line,
            spdlog::string_view_t text) {
    if (log_detail::g_severity[instance].load(std::memory_order_relaxed) == 0) return;
    spdlog::logger* logger = g_loggers[instance].load(std::memory_order_acquire);
    if (logger == nullptr) return;
    logger->log(spdlog::source_loc{"", line, function}, SpdLevel(level), text);
}

// The common log as the session layer's sink.
class CommonLogSink final : public LogSink {
public:
    bool Enabled(LogLevel level) const override { return LogAdmits(kCommonLog, level); }
    void Write(LogLevel level, const std::string& text) override {
        Submit(kCommonLog, level, nullptr, 0, text);
    }
};

struct LogSetup {
    int instance;
    const char* logger_name;
    uint8_t severity;
    std::unique_ptr<spdlog::formatter> (*formatter)();
};

bool InitFileLog(const LogSetup& setup, const std::string& path, const std::string& name,
                 bool dated) {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    try {
        if (path.empty()) throw std::invalid_argument("empty path");
        namespace fs = std::filesystem;
        const fs::path full = fs::weakly_canonical(fs::absolute(path));
        if (full.has_parent_path()) fs::create_directories(full.parent_path());

        // Made once per log, kept only once its file is open (so a set-up that failed is made
        // again on the next call's path).
        auto& sink = g_sinks[setup.instance];
        if (!sink) {
            RollingFileAppenderEx::Options options;
            options.dated = dated;
            auto made = std::make_shared<RollingFileAppenderEx>(full.string(), options);
            made->set_formatter(setup.formatter());
            if (const int error = made->OpenNow()) {
                throw std::runtime_error("cannot open " + made->FileName(0) + ": " +
                                         std::generic_category().message(error));
            }
            sink = std::move(made);
        }
        // Built once with its sink: a repeated set-up never adds the sink a second time, which
        // would write every line twice.
        if (g_loggers[setup.instance].load(std::memory_order_relaxed) == nullptr) {
            auto* logger = new spdlog::logger(setup.logger_name, sink);
            logger->set_level(SpdThreshold(setup.severity));
            g_loggers[setup.instance].store(logger, std::memory_order_release);
            log_detail::g_severity[setup.instance].store(setup.severity, std::memory_order_relaxed);
            if (setup.instance == kCommonLog) {
                // Never freed: session threads may log while the process exits.
                static CommonLogSink* const common_sink = new CommonLogSink;
                SetLogSink(common_sink);
            }
        }
        const std::string file = sink->FileName(0);
        ZOR_LOG_TO(setup.instance, LogLevel::kInfo)
            << "------------------------------ Init " << name
            << " Log Success ! ------------------------------";
        std::printf("Init %s Log Success ! file_path:%s\n", name.c_str(), file.c_str());
        std::fflush(stdout);
        return true;
    } catch (const std::exception& e) {
        const std::string text =
            "Init " + name + " File Log Failure. log_path: " + path + " what: " + e.what();
        ZOR_LOG_WARN << text;
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return false;
    }
}

std::unique_ptr<spdlog::formatter> MakeTxtFormatter() { return std::make_unique<TxtFormatter>(); }
std::unique_ptr<spdlog::formatter> MakeTimeMessageFormatter() {
    return std::make_unique<TimeMessageFormatter>();
}

}  // namespace

LogLine::~LogLine() {
    try {
        Submit(instance_, level_, function_, line_,
               spdlog::string_view_t(buffer_.data(), buffer_.size()));
    } catch (...) {
        // A line that cannot be written is not worth failing the caller for.
    }
}

void DropFileLogs() {
    std::lock_guard<std::mutex> lock(g_init_mutex);
    for (int instance : {kCommonLog, kIndicatorLog}) {
        log_detail::g_severity[instance].store(0, std::memory_order_relaxed);
        spdlog::logger* logger = g_loggers[instance].exchange(nullptr, std::memory_order_acq_rel);
        if (logger != nullptr) {
            try {
                g_retired->push_back(logger);
            } catch (...) {
                // Lost: a few hundred bytes for the rest of the process.
            }
        }
        if (g_sinks[instance]) g_sinks[instance]->Retire();
        g_sinks[instance].reset();
    }
}

void MuteLogs() {
    for (int instance : {kCommonLog, kIndicatorLog}) {
        log_detail::g_severity[instance].store(0, std::memory_order_relaxed);
    }
}

bool InitTxtFileLog(const std::string& path, uint8_t severity, const std::string& name,
                    bool dated) {
    const uint8_t level = severity > kMaxSeverity ? kMaxSeverity : severity;
    return InitFileLog({kCommonLog, "common", level, MakeTxtFormatter}, path, name, dated);
}

bool InitTimeMessageFileLog(const std::string& path, const std::string& name, bool dated) {
    return InitFileLog({kIndicatorLog, "indicator", static_cast<uint8_t>(LogLevel::kInfo),
                        MakeTimeMessageFormatter},
                       path, name, dated);
}

}  // namespace api
}  // namespace zor
