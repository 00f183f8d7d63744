/*
 * Turns CPU lists such as "0-3,8" into kernel masks and back, and pins the calling thread to a
 * list or to the processors of one physical package. Binding by package looks the package up in a
 * table built from /proc/cpuinfo, joins its processors with commas and then takes the same parsing
 * path as a plain list. The remembered process mask is separate state without a lock, so
 * RememberProcessCpuSet has to run before any pinning and before other threads query it.
 */
#include "kit/foundation/cpu_affinity.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <istream>
#include <vector>

namespace tuk_impl {

namespace {

constexpr int kMaxCpu = 1023;
constexpr int kInvalid = 6;

// Each character of `separators` ends a part by itself. Empty parts are kept, so "1,,2" gives
// three and an empty text gives one; ParseCpuSet counts on this to refuse stray commas.
std::vector<std::string> SplitAny(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type pos = text.find_first_of(separators, start);
        if (pos == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

std::string Trim(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    std::string::size_type b = s.find_first_not_of(ws);
    if (b == std::string::npos) return std::string();
    std::string::size_type e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Decimal int with an optional leading '+', the whole text, within int range.
bool ReadInt(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    auto r = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12x"; a number outside int sets ec.
    return r.ec == std::errc() && r.ptr == end;
}

void SetBit(long long cpu, cpu_set_t& set) {
    if (cpu >= 0 && cpu <= kMaxCpu) CPU_SET(static_cast<int>(cpu), &set);
}

// Constant-initialised: written at load, before or after this file's own initialisers.
cpu_set_t g_process_cpus;
bool g_process_cpus_known = false;

// Bits at or above the online count are left out: {0,2,5} with four CPUs online gives "0,2". A
// failed sysconf returns -1, which gives an empty list.
std::string CpuList(const cpu_set_t& set) {
    std::string out;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < online && i <= kMaxCpu; ++i) {
        if (CPU_ISSET(static_cast<int>(i), &set)) {
            out += std::to_string(i);
            out += ',';
        }
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace

// On failure `set` keeps the entries read so far, CPU 1 for "1,x", so use it only after a 0. A
// list with only CPUs above 1023 returns 0 with an empty mask, which the kernel then refuses in
// SetCpuAffinity.
int ParseCpuSet(const std::string& cpus, cpu_set_t& set) {
    CPU_ZERO(&set);
    if (cpus.empty()) return kInvalid;
    for (const std::string& raw : SplitAny(cpus, ",")) {
        // A blank separates like '-', so "1 - 3" has four parts and is refused.
        std::vector<std::string> parts = SplitAny(Trim(raw), "- ");
        if (parts.size() != 1 && parts.size() != 2) return kInvalid;
        int first = 0;
        if (!ReadInt(parts[0], first)) return kInvalid;
        SetBit(first, set);
        if (parts.size() == 2) {
            int second = 0;
            if (!ReadInt(parts[1], second)) return kInvalid;
            // For "8-11", 8 is set above and 9 to 11 here. The cap keeps a huge upper end from
            // looping for long, and the wide counter keeps first + 1 from overflowing an int.
            long long last = second < kMaxCpu ? second : kMaxCpu;
            for (long long i = static_cast<long long>(first) + 1; i <= last; ++i) SetBit(i, set);
        }
    }
    return 0;
}

int SetCpuAffinity(const std::string& cpus) {
    cpu_set_t set;
    int rc = ParseCpuSet(cpus, set);
    if (rc != 0) return rc;
    return sched_setaffinity(0, sizeof(set), &set) == 0 ? 0 : 1;
}

int GetCpuAffinity(std::string& out) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    out = CpuList(set);
    return 0;
}

void RememberProcessCpuSet() {
    // A failed read leaves the flag false, so a later call tries again; after a success the mask
    // is final.
    if (g_process_cpus_known) return;
    CPU_ZERO(&g_process_cpus);
    g_process_cpus_known = sched_getaffinity(0, sizeof(g_process_cpus), &g_process_cpus) == 0;
}

bool InProcessCpuSet(int cpu) {
    if (!g_process_cpus_known) return true;
    return cpu >= 0 && cpu <= kMaxCpu && CPU_ISSET(cpu, &g_process_cpus);
}

std::string ProcessCpuList() { return g_process_cpus_known ? CpuList(g_process_cpus) : ""; }

CpuNodeMap ParseCpuNodeMap(std::istream& cpuinfo) {
    CpuNodeMap table;
    std::string processor;
    std::string package;
    int seen = 0;
    std::string line;
    while (std::getline(cpuinfo, line)) {
        try {
            std::vector<std::string> parts = SplitAny(line, ":");
            if (parts.size() != 2) continue;
            std::string key = Trim(parts[0]);
            std::string value = Trim(parts[1]);
            if (key.empty() || value.empty()) continue;
            if (key == "processor") {
                processor = value;
                ++seen;
            } else if (key == "physical id") {
                package = value;
                ++seen;
            }
            // One processor line and one physical id line make a pair: "processor : 3" then
            // "physical id : 0" adds "3" to package "0".
            if (seen == 2) {
                table[package].insert(processor);
                seen = 0;
            }
        } catch (...) {
            seen = 0;
        }
    }
    return table;
}

const CpuNodeMap& GetCpuNodeMap() {
    // An unreadable file leaves the table empty for the rest of the process, and SetCpuNode(node)
    // then returns 1.
    static const CpuNodeMap table = [] {
        std::ifstream in("/proc/cpuinfo");
        return in ? ParseCpuNodeMap(in) : CpuNodeMap();
    }();
    return table;
}

int SetCpuNode(const CpuNodeMap& table, const std::string& node) {
    auto it = table.find(node);
    if (it == table.end()) return 1;
    std::string cpus;
    // Byte order puts "10" before "2", which has no effect once the list becomes a mask.
    for (const auto& cpu : it->second) {
        if (!cpus.empty()) cpus += ',';
        cpus += cpu;
    }
    return SetCpuAffinity(cpus);
}

int SetCpuNode(const std::string& node) { return SetCpuNode(GetCpuNodeMap(), node); }

int GetCpuNodeInfo(const CpuNodeMap& table, std::string& out) {
    for (const auto& entry : table) {
        out += entry.first;
        out += " : ";
        bool first = true;
        for (const auto& cpu : entry.second) {
            if (!first) out += ',';
            out += cpu;
            first = false;
        }
        out += '\n';
    }
    return out.empty() ? 1 : 0;
}

int GetCpuNodeInfo(std::string& out) { return GetCpuNodeInfo(GetCpuNodeMap(), out); }

}  // namespace tuk_impl
