#pragma once

// The one printer of command output. Where a line goes is decided by the output scope of the
// running thread, not by the command: standard output in a plain run, the run's capture buffer
// in JSON mode, standard error in an `mcp serve` process outside any scope.
//
// Each command body runs start to finish on one thread, so the scope is thread-local: work that
// a body hands to another thread sees no scope and falls back to the process default.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "plumewise/framework/command/capture_buffer.hpp"

namespace plumewise::cli::output {

/// The process-wide default of the machine-output flag; set once at start-up, before any command
/// runs (true only in an `mcp serve` process).
void set_process_machine_output(bool value);
bool process_machine_output();

/// Where remarks (print_remark_line) go inside a scope.
enum class Remarks {
    Inherited,  ///< as in the enclosing scope; standard error outside every scope
    Captured,   ///< into the buffer too: a tool call, whose caller sees nothing else
};

/// Installs machine output and `buffer` for the current thread while it lives, and puts back
/// what was there before when it ends, so scopes nest.
class OutputScope {
public:
    explicit OutputScope(std::shared_ptr<framework::command::CaptureBuffer> buffer, Remarks remarks = Remarks::Inherited);
    ~OutputScope();
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

private:
    bool had_machine_output_;
    bool previous_machine_output_;
    bool previous_remarks_captured_;
    std::shared_ptr<framework::command::CaptureBuffer> previous_buffer_;
};

/// The scope's flag when the thread is inside one, else the process default.
bool is_machine_output();
/// True when the thread's scope holds a capture buffer.
bool has_capture_buffer();

/// Writes `text` and a line feed: into the scope's buffer under machine output with a buffer,
/// to standard error under machine output without one, otherwise to standard output. A failed
/// write is ignored.
void print_line(std::string_view text);
/// print_line of each of `lines`, in a plain run with one write for all of them.
void print_lines(std::span<const std::string> lines);

/// Writes `text` as it is, for text that holds several lines or ends none of its own: straight
/// to standard output in a plain run; otherwise through print_line, without a final line feed,
/// since print_line adds one. A failed write is ignored.
void print_text(std::string_view text);

/// Writes a remark of a command (a warning, a note on what it chose): into the scope's buffer
/// when the scope captures remarks, else to standard error, as write_stderr_line does.
void print_remark_line(std::string_view text);
/// print_remark_line for each line of `text`; a final line feed ends the last line.
void print_remark_lines(std::string_view text);

/// Writes `text` and a line feed to standard error in one write, whatever the scope: for remarks
/// that must never reach a capture buffer, such as those of a server while it serves. A failed
/// write is ignored.
void write_stderr_line(std::string_view text);

/// Writes out what the standard streams still hold; the process calls it before it ends.
void flush_standard_streams();

/// "[OK] ", "[INFO] " or "[WARNING] " followed by `text`.
std::string format_ok_line(std::string_view text);
std::string format_info_line(std::string_view text);
std::string format_warning_line(std::string_view text);

}  // namespace plumewise::cli::output
