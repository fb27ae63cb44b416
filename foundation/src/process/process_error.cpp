/*
 * Turns failed starts, failed waits and exit statuses into readable text, and supplies the
 * variables of the current environment snapshot.
 */
#include <string.h>

#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/foundation/process/child_process.hpp"

namespace plumewise::foundation::process {

namespace {

std::string process_error_text(ProcessError::Kind kind, const std::string& program, std::error_code error,
                               std::string_view detail) {
    // The constructor still keeps the error code, which this text leaves out.
    if (kind == ProcessError::Kind::NotFound) return "program '" + program + "' not found";
    std::string text = (kind == ProcessError::Kind::WaitFailed ? "cannot wait for " : "cannot start ") + program + ": ";
    // With a detail the text reads, for example, "cannot start tool: working folder /x: No such
    // file or directory".
    if (!detail.empty()) text.append(detail).append(": ");
    return text + error.message();
}

}  // namespace

ProcessError::ProcessError(Kind kind, std::string program, std::error_code error, std::string_view detail)
    : std::runtime_error(process_error_text(kind, program, error, detail)),
      kind_(kind),
      program_(std::move(program)),
      error_(error) {}

std::string ExitStatus::describe() const {
    if (code) return "exit code: " + std::to_string(*code);
    if (!signal) return "unknown status";
    std::string text = "signal: " + std::to_string(*signal);
    // Signal 9 gives "signal: 9 (KILL)"; a number without a known name yields null and stays bare.
    if (const char* name = ::sigabbrev_np(*signal)) text.append(" (").append(name).append(")");
    return text;
}

Environment inherited_environment() { return platform::EnvironmentSnapshot::current().variables; }

}  // namespace plumewise::foundation::process
