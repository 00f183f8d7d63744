#pragma once

#include <fstream>
#include <string>

namespace zor_test {

// How many mappings of the POSIX segment `name` this process holds, from /proc/self/maps.
inline int ShmMappings(const std::string& name) {
    const std::string path = "/dev/shm/" + name;
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find(path);
        if (at == std::string::npos) continue;
        const size_t end = at + path.size();
        if (end == line.size() || line[end] == ' ') ++count;  // not a longer name
    }
    return count;
}

}  // namespace zor_test
