#pragma once

#include <sched.h>

#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace tuk_impl {

// Physical package ("physical id") -> its processors, both ordered as byte strings.
using CpuNodeMap = std::map<std::string, std::set<std::string>>;

// Parses a CPU list ("3", "0,2,4", "8-11", "0-3,8-11") into `set`; CPUs above 1023 are
// ignored. Returns 0, or 6 for empty or invalid text.
int ParseCpuSet(const std::string& cpus, cpu_set_t& set);

// Binds the calling thread to the CPU list: 0 bound, 6 invalid or empty list (nothing
// changes), 1 refused by the system.
int SetCpuAffinity(const std::string& cpus);

// The calling thread's CPUs below the online count, as "0,1,2". 0, or 1 when the mask cannot
// be read (out untouched).
int GetCpuAffinity(std::string& out);

// The CPUs the process may run on: the affinity of the thread that loaded the library, as it
// was before the library pinned anything (what `taskset` or a cpuset gave the process).
// RememberProcessCpuSet takes it, once, at load; a thread pinned later does not change it.
void RememberProcessCpuSet();
// Whether `cpu` is one of them (true for any CPU when the set could not be read).
bool InProcessCpuSet(int cpu);
// The set as a CPU list, "0,1,2,3".
std::string ProcessCpuList();

// Builds the package table from /proc/cpuinfo text.
CpuNodeMap ParseCpuNodeMap(std::istream& cpuinfo);

// The table of this machine, read from /proc/cpuinfo once per process.
const CpuNodeMap& GetCpuNodeMap();

// Binds the calling thread to every processor of package `node`: 1 when the package is not
// in the table, else the result of SetCpuAffinity.
int SetCpuNode(const std::string& node);
int SetCpuNode(const CpuNodeMap& table, const std::string& node);

// Appends one line "<package> : <cpu>,<cpu>\n" per package. 0 when out ends non-empty.
int GetCpuNodeInfo(std::string& out);
int GetCpuNodeInfo(const CpuNodeMap& table, std::string& out);

}  // namespace tuk_impl
