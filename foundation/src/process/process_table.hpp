#pragma once

// What the system's process table (/proc) says of the processes running now.

#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::foundation::process {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;      ///< the process group it belongs to
    bool zombie = false;  ///< ended, not yet reaped by its parent
};

/// Every process the system lists, read one /proc entry after another; one that ends meanwhile
/// is left out. Empty where there is no /proc.
std::vector<ProcessEntry> read_process_table();

/// The values of `names` in the environment `pid` started with, read once, in the order of
/// `names`: none for a name it holds no entry of, and none for all when it reads as nothing (as
/// for environment_holds).
std::vector<std::optional<std::string>> environment_values(pid_t pid, std::initializer_list<std::string_view> names);

/// Whether the environment `pid` started with holds exactly `entry` ("NAME=value"); none when it
/// reads as nothing: the process ended, keeps its memory private, is between two programs (an
/// exec), or has an empty environment.
std::optional<bool> environment_holds(pid_t pid, std::string_view entry);

}  // namespace plumewise::foundation::process
