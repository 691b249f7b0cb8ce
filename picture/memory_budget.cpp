/*
 * Reads the kernel's text files under /proc and /sys/fs/cgroup and the process's resource limits,
 * and reduces them to one figure, the smallest room left. Each helper gives an empty optional or
 * string where its source is missing or sets no limit, and memoryAvailable() passes over those.
 * Nothing is cached, so each call reads the sources afresh.
 */
#include "picture/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>

namespace picture {

namespace {

// The value after `key` in a "Key:   value kB" file such as /proc/self/status, in bytes.
std::optional<std::int64_t> kilobytesField(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    // The colon makes the whole key match, not just the start of a longer one; stoll then skips
    // the padding and stops before "kB".
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::int64_t(std::stoll(line.substr(prefix.size()))) * 1024;
    return std::nullopt;
}

std::optional<std::int64_t> numberIn(const std::string& file)
{
    std::ifstream in(file);
    std::string word;
    // "max" is how a control group file says that no limit is set.
    if (!(in >> word) || word == "max")
        return std::nullopt;
    try {
        return std::int64_t(std::stoll(word));
    } catch (...) {
        return std::nullopt;
    }
}

// The process's own control group (version 2), e.g. "/user.slice/...", or empty.
std::string controlGroup()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    // Version 2's line starts with "0::", so "0::/user.slice" gives "/user.slice".
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    return {};
}

std::optional<std::int64_t> limitLeft(int resource, std::optional<std::int64_t> used)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || !used)
        return std::nullopt;
    // Usage may already exceed a limit lowered later; that counts as 0 left, not a negative
    // amount.
    return std::max<std::int64_t>(0, std::int64_t(limit.rlim_cur) - *used);
}

}  // namespace

std::optional<std::int64_t> memoryAvailable()
{
    std::optional<std::int64_t> least;
    const auto take = [&least](std::optional<std::int64_t> v) {
        if (v)
            least = least ? std::min(*least, *v) : *v;
    };
    take(kilobytesField("/proc/meminfo", "MemAvailable"));
    take(limitLeft(RLIMIT_AS, kilobytesField("/proc/self/status", "VmSize")));
    take(limitLeft(RLIMIT_DATA, kilobytesField("/proc/self/status", "VmData")));
    if (const std::string group = controlGroup(); !group.empty()) {
        const std::string folder = "/sys/fs/cgroup" + group;
        const auto max = numberIn(folder + "/memory.max");
        const auto current = numberIn(folder + "/memory.current");
        if (max && current)
            take(std::max<std::int64_t>(0, *max - *current));
    }
    return least;
}

std::string describeBytes(std::int64_t bytes)
{
    char text[32];
    const double mb = double(bytes) / (1024.0 * 1024.0);
    // 1536 MB, for example, comes out as "1.5 GB".
    if (mb < 1024)
        std::snprintf(text, sizeof text, "%.0f MB", mb);
    else
        std::snprintf(text, sizeof text, "%.1f GB", mb / 1024.0);
    return text;
}

}  // namespace picture
