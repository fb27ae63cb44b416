/*
 * Decides where the program's text goes and writes it in whole lines. In normal mode lines go to
 * standard output; in machine mode they go to the thread's capture buffer, or to standard error
 * without one. An OutputScope switches its thread to machine mode and restores the previous state
 * when destroyed, so scopes nest and must end on the thread that opened them, in reverse order.
 * Remarks go to standard error unless a scope captures them.
 */
#include "plumewise/cli/output/line_printer.hpp"

#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>

namespace plumewise::cli::output {

namespace {

// Default for threads with no open OutputScope.
std::atomic<bool> g_process_machine_output{false};

// Unset outside every scope; a scope always sets the flag to true.
thread_local std::optional<bool> t_machine_output;
thread_local std::shared_ptr<framework::command::CaptureBuffer> t_capture_buffer;
thread_local bool t_remarks_captured = false;

// One write call for the text and its line feed, so that lines of several threads stay whole.
// Standard output is flushed at once: it shares the terminal or log with standard error, where
// diagnostics are written unbuffered.
void write_line(std::FILE* stream, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    ::flockfile(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    ::funlockfile(stream);
}

}  // namespace

void set_process_machine_output(bool value) { g_process_machine_output.store(value); }
bool process_machine_output() { return g_process_machine_output.load(); }

OutputScope::OutputScope(std::shared_ptr<framework::command::CaptureBuffer> buffer, Remarks remarks)
    : had_machine_output_(t_machine_output.has_value()),
      previous_machine_output_(t_machine_output.value_or(false)),
      previous_remarks_captured_(t_remarks_captured),
      previous_buffer_(std::exchange(t_capture_buffer, std::move(buffer))) {
    t_machine_output = true;
    // Only ever set to true here, so a nested scope that does not capture remarks inherits the
    // outer choice; its buffer, though, replaces the outer one, even when null.
    if (remarks == Remarks::Captured) t_remarks_captured = true;
}

OutputScope::~OutputScope() {
    t_capture_buffer = std::move(previous_buffer_);
    t_remarks_captured = previous_remarks_captured_;
    if (had_machine_output_) {
        t_machine_output = previous_machine_output_;
    } else {
        // Clearing rather than storing false lets the process-wide flag decide again.
        t_machine_output.reset();
    }
}

bool is_machine_output() { return t_machine_output.value_or(process_machine_output()); }

bool has_capture_buffer() { return t_capture_buffer != nullptr; }

void print_line(std::string_view text) {
    if (is_machine_output()) {
        if (t_capture_buffer) {
            t_capture_buffer->append_line(text);
        } else {
            write_line(stderr, text);
        }
        return;
    }
    write_line(stdout, text);
}

void print_lines(std::span<const std::string> lines) {
    if (is_machine_output()) {
        for (const std::string& line : lines) print_line(line);
        return;
    }
    // Joined into one write so that lines of other threads cannot come between them.
    std::string text;
    for (const std::string& line : lines) text.append(line).push_back('\n');
    print_text(text);
}

void print_text(std::string_view text) {
    if (!is_machine_output()) {
        ::flockfile(stdout);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        ::funlockfile(stdout);
        return;
    }
    // print_line adds a line feed of its own, so one is dropped here and "a\n" stays a single
    // line.
    if (text.ends_with('\n')) text.remove_suffix(1);
    print_line(text);
}

void print_remark_line(std::string_view text) {
    // Needs both a capturing scope and a buffer; the machine mode flag plays no part.
    if (t_remarks_captured && t_capture_buffer) {
        t_capture_buffer->append_line(text);
        return;
    }
    write_line(stderr, text);
}

void print_remark_lines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        print_remark_line(text.substr(0, end));
        // A closing line feed starts no further line, while empty lines in between are kept:
        // "a\n\nb\n" gives a, an empty line and b.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

void write_stderr_line(std::string_view text) { write_line(stderr, text); }

void flush_standard_streams() {
    std::fflush(stdout);
    std::fflush(stderr);
}

std::string format_ok_line(std::string_view text) { return "[OK] " + std::string(text); }
std::string format_info_line(std::string_view text) { return "[INFO] " + std::string(text); }
std::string format_warning_line(std::string_view text) { return "[WARNING] " + std::string(text); }

}  // namespace plumewise::cli::output
