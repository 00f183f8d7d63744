/*
 * Gives a test process its own network with two linked interfaces, so that ef_vi engines can find
 * real neighbour entries without touching the host.
 */
#include "tests/kit/rudp_efvi/efvi_rig.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tuk_impl {
namespace rudp {
namespace testing {

namespace efvi_rig {

// Uses one write call, as the kernel takes an id map in a single write; a short write counts as
// failure.
bool WriteFile(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

}  // namespace efvi_rig

bool EnterVethNamespace() {
    // Read before unshare, after which the ids are unmapped and would read differently.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // Without privileges the kernel refuses gid_map until setgroups is denied.
    efvi_rig::WriteFile("/proc/self/setgroups", "deny");
    if (!efvi_rig::WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !efvi_rig::WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return false;
    // set -e makes any failed step fail the whole script.
    const char* script =
        "set -e; "
        "ip link set lo up; "
        "ip link add veth0 type veth peer name veth1; "
        "ip addr add 10.77.0.1/24 dev veth0; ip addr add 10.77.0.2/24 dev veth1; "
        "ip link set veth0 up; ip link set veth1 up; "
        "m0=$(ip -br link show veth0 | awk '{print $3}'); "
        "m1=$(ip -br link show veth1 | awk '{print $3}'); "
        "ip neigh replace 10.77.0.2 lladdr $m1 dev veth0 nud permanent; "
        "ip neigh replace 10.77.0.1 lladdr $m0 dev veth1 nud permanent";
    return std::system(script) == 0;
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
