/*
 * Finds, copies and removes a user's latency data under /dev/shm. EffectiveLogin supplies the
 * login, ShmDataPath joins it with a name into a path, and CopyTree and RemoveTree work on such
 * paths. The functions share no state: a failure comes back as an empty optional, or as false with
 * a message in `error`.
 */
#include "tools/latency_report/housekeeping.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace latency_report {

namespace fs = std::filesystem;

namespace {

fs::path WithoutTrailingSlash(fs::path p) {
    p = p.lexically_normal();
    // Normalising keeps a trailing slash as an empty last component, which would leave CopyTree no
    // name to append. "/a/b/" becomes "/a/b", while "/" stays as it is.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Compares whole components, so /a/bc is not within /a/b; equal paths do count as within.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> EffectiveLogin() {
    // The entry lives in storage the C library may reuse, so the name is returned as a copy.
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_name || !*pw->pw_name) return std::nullopt;
    return std::string(pw->pw_name);
}

std::optional<std::string> ShmDataPath(const std::string& login, const std::string& name) {
    for (const fs::path& part : fs::path(name)) {
        if (part == "..") return std::nullopt;
    }
    std::string prefix = "/dev/shm/" + login + "_";
    fs::path full = WithoutTrailingSlash(fs::path(prefix + name));
    if (full.native().compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return full.native();
}

bool CopyTree(const std::string& source, const std::string& target, std::string* error) {
    std::error_code ec;
    fs::path from = WithoutTrailingSlash(source);
    fs::path to = target;
    if (fs::is_directory(to, ec)) to /= from.filename();

    // Copying a directory into itself would never end.
    fs::path from_real = fs::weakly_canonical(from, ec);
    // Links are resolved on both sides, so a target that reaches the source through a symlink is
    // caught too.
    fs::path to_real = ec ? fs::path() : fs::weakly_canonical(to, ec);
    if (!ec && fs::is_directory(from_real, ec) && IsWithin(to_real, from_real)) {
        *error = "cannot copy " + from.native() + " into itself, " + to.native();
        return false;
    }

    ec.clear();
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                 fs::copy_options::copy_symlinks,
             ec);
    if (ec) {
        *error = "cannot copy " + from.native() + " to " + to.native() + ": " + ec.message();
        return false;
    }
    return true;
}

bool RemoveTree(const std::string& path, std::string* error) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        *error = "cannot remove " + path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace latency_report
