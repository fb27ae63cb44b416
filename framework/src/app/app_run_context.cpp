/*
 * Gives a running command its output, global arguments and services. Lines go to the capture
 * buffer if there is one and otherwise to standard output, where the plain variant ignores a
 * failed write and the flushing variant throws.
 */
#include "app/app_run_context.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

namespace plumewise::framework::app {

namespace {

// One write for the text and its line break, so that lines of several threads stay whole.
bool write_stdout_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
}

}  // namespace

void append_captured_line(command::CaptureBuffer* capture, std::string_view text) {
    if (capture != nullptr) {
        capture->append_line(text);
    } else {
        write_stdout_line(text);
    }
}

// The global arguments are kept by reference, so the caller's object must outlive this context.
AppRunContext::AppRunContext(std::shared_ptr<const command::CommandRegistry> registry, std::shared_ptr<command::CaptureBuffer> capture,
                             const spec::ValidatedArgs& global_args, command::RunServices services)
    : registry_(std::move(registry)),
      capture_(std::move(capture)),
      global_args_(global_args),
      services_(std::move(services)) {}

void AppRunContext::print_line(std::string_view text) { append_captured_line(capture_.get(), text); }

void AppRunContext::print_line_flush(std::string_view text) {
    if (capture_) {
        capture_->append_line(text);
        return;
    }
    ::flockfile(stdout);
    // stdout stays locked from the write to the reading of errno, so no other thread's output
    // comes between. Clearing errno first keeps an older error from being reported as this one.
    errno = 0;
    const bool written = write_stdout_line(text) && std::fflush(stdout) == 0;
    const int error = errno;
    ::funlockfile(stdout);
    if (!written) {
        // A failure that left errno at 0 is reported as EIO, since code 0 would read as success.
        throw std::system_error(error != 0 ? error : EIO, std::generic_category(), "cannot write to standard output");
    }
}

std::optional<nlohmann::json> AppRunContext::take_result() { return std::nullopt; }

// Falls back to a silent reporter, so commands can report progress without a null test;
// progress_handle() may still return null.
command::ProgressReporter& AppRunContext::progress() {
    return services_.progress ? *services_.progress : command::silent_progress();
}

}  // namespace plumewise::framework::app
