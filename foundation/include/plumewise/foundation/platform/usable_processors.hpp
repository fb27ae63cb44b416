#pragma once

// How many processors this process may use, which is what its thread counts follow: a machine
// may have many more than a process is given (an affinity mask, a container's CPU quota).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace plumewise::foundation::platform {

/// The processors of this process's affinity mask, fewer when the CPU quota of its control group
/// (or of a group above it) allows less; at least 1. Counted once: asking reads several files.
std::size_t usable_processor_count();

/// The same count, taken now for the calling thread's affinity mask.
std::size_t count_usable_processors();

/// The processors that a control group's CPU quota allows (quota over period, rounded up; the
/// smallest over the process's group and its ancestors, cgroup v2 and v1 alike), for a process
/// whose /proc/self/mountinfo and /proc/self/cgroup read `mountinfo` and `cgroups`; the groups'
/// files are read below `root` (the file system's root, or a copy of it). None when no group
/// sets a quota.
std::optional<std::size_t> cgroup_processor_limit(const std::filesystem::path& root, std::string_view mountinfo,
                                                  std::string_view cgroups);

}  // namespace plumewise::foundation::platform
