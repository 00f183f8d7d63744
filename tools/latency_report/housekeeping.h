#pragma once

#include <optional>
#include <string>

namespace latency_report {

// Login name of the effective user, or nothing when it has no password entry.
std::optional<std::string> EffectiveLogin();

// "/dev/shm/" + login + "_" + name, or nothing when the name would lead out of that prefix
// (a ".." component).
std::optional<std::string> ShmDataPath(const std::string& login, const std::string& name);

// Recursive forced copy: into `target` under the source's own name when `target` is an
// existing directory, otherwise `target` becomes the copy. On failure `error` says why.
bool CopyTree(const std::string& source, const std::string& target, std::string* error);

// Removes `path` with everything below it; a missing path is no error.
bool RemoveTree(const std::string& path, std::string* error);

}  // namespace latency_report
