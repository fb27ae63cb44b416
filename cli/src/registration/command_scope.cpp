/*
 * Runs a command's body: first the gate if the command is gated, then the body, with engine errors
 * translated into command errors. For machine output with no capture in place, the body's output
 * is collected in a buffer and passed to the invocation line by line, whether the body succeeds or
 * throws.
 */
#include "plumewise/cli/registration/command_scope.hpp"

#include <memory>

#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/cli/registration/command_gate.hpp"
#include "plumewise/cli/run_end/command_error.hpp"
#include "plumewise/framework/command/capture_buffer.hpp"

namespace plumewise::cli::registration {

namespace {

void pass_managed_gate(std::string_view command_name) {
    namespace managed = core::managed;
    // The name is set before the gate is evaluated on the next line.
    managed::set_gate_command_name(command_name);
    const managed::GateOutcome outcome = managed::managed_gate_cli_error(managed::ManagedContext::load(core::time::utc_now()));
    apply_gate_outcome(outcome);
}

// The body, an engine error it throws becoming the command error it ends the command with.
void run_body(const CommandBody& body) {
    try {
        body();
    } catch (...) {
        std::rethrow_exception(run_end::as_command_error(std::current_exception()));
    }
}

void hand_over_lines(framework::command::CaptureBuffer& buffer, framework::command::RunContext& invocation) {
    for (const std::string& line : split_captured_lines(buffer.take())) invocation.print_line(line);
}

}  // namespace

void run_command_scope(std::string_view command_name, bool gated, framework::command::RunContext& invocation,
                       const CommandBody& body) {
    if (gated) pass_managed_gate(command_name);
    // When a buffer is already in place, the body writes into that one and no second buffer is put
    // around it.
    if (!output::is_machine_output() || output::has_capture_buffer()) {
        run_body(body);
        return;
    }
    const auto buffer = std::make_shared<framework::command::CaptureBuffer>();
    try {
        // A tool call: its caller sees only the result, so remarks go into it too.
        const output::OutputScope scope(buffer, output::Remarks::Captured);
        run_body(body);
    } catch (...) {
        // The scope has ended by now, as unwinding destroys it before the handler runs. What was
        // captured before the failure is still delivered, then the error goes on.
        hand_over_lines(*buffer, invocation);
        throw;
    }
    hand_over_lines(*buffer, invocation);
}

std::vector<std::string> split_captured_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a carriage return right before a line break is dropped: "a\r\nb\r" gives "a" and
        // "b\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}  // namespace plumewise::cli::registration
