/*
 * Decides from a command's words whether it has to pass the gate, and turns the gate's outcome
 * into silence, a warning on stderr or a thrown config error.
 */
#include "plumewise/cli/registration/command_gate.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::registration {

bool is_gated_command(const std::vector<std::string>& path) {
    static constexpr std::array<std::string_view, 8> kGatedFamilies = {
        "skill", "bundle", "project", "analysis", "index", "eval", "optimization", "marketplace"};
    // `front()` below needs at least one word.
    if (path.empty()) return false;
    if (std::find(kGatedFamilies.begin(), kGatedFamilies.end(), path.front()) != kGatedFamilies.end()) return true;
    // Only the exact two words count here: "mcp serve" is gated, "mcp" alone is not. The families
    // above are gated by their first word, whatever follows.
    return path.size() == 2 && (path[0] == "server" || path[0] == "mcp") && path[1] == "serve";
}

void apply_gate_outcome(const core::managed::GateOutcome& outcome) {
    using Kind = core::managed::GateOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Allow:
            return;
        case Kind::Warn:
            output::write_stderr_line("warning: " + outcome.text);
            return;
        case Kind::Refuse:
            throw json_boundary::CliError::config(outcome.text);
    }
}

}  // namespace plumewise::cli::registration
