#pragma once
// How much more memory this process can take, by the tightest of the limits that apply: the
// system's available memory (MemAvailable in /proc/meminfo), the address-space and data-segment
// limits (RLIMIT_AS, RLIMIT_DATA) less what the process already uses, and its control group's
// memory.max less its memory.current, each where set.

#include <cstdint>
#include <optional>
#include <string>

namespace picture {

// Bytes; nothing when no limit can be read.
std::optional<std::int64_t> memoryAvailable();

// `bytes` in the user's words, rounded: "512 MB", "3.2 GB".
std::string describeBytes(std::int64_t bytes);

}  // namespace picture
