#pragma once

// Runs a credential command: a program, given as an argument vector, that prints a secret on its
// standard output. Its callers read the token from the output and word their own errors.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process {

/// The most output a credential command may print; one byte more stops it.
inline constexpr std::size_t kCredentialOutputLimit = 16 * 1024;

/// How long the output of a child run to read one answer is still read once the child has exited.
inline constexpr std::chrono::milliseconds kAnswerReadAfterExit{1000};

struct CredentialChild {
    std::filesystem::path working_dir;
    std::chrono::milliseconds time_limit{30'000};
    /// The command may read this process's standard input (to ask the user); otherwise it reads
    /// end of file and sees `PLUMEWISE_INTERACTIVE=0`.
    bool interactive = false;
    /// The command's standard error goes to this process's; otherwise it is dropped.
    bool show_stderr = false;
};

/// Runs `argv` without a shell under the output limit and the time limit; past either the
/// command is killed and reaped, and the limit bounds the reading too. Once the command has
/// exited its output is read for at most kAnswerReadAfterExit more, so a background process it
/// left holding the output can't hold the caller; that process is left running. Throws ProcessError when it can't be started
/// or waited for.
ChildResult run_credential_child(const std::vector<std::string>& argv, const CredentialChild& child);

}  // namespace plumewise::foundation::process
