#pragma once

#include <string>
#include <vector>

namespace plumewise::foundation::process {

/// Starts `argv` (program first, looked up in this process's PATH, no shell) in a session of its
/// own with all three standard streams on the null device, and returns without waiting. The
/// program is not this process's child, so nothing is left to reap. Throws ProcessError when the
/// program isn't found or the start can't be set up; a program that then fails to run goes
/// unnoticed.
void start_detached(const std::vector<std::string>& argv);

}  // namespace plumewise::foundation::process
