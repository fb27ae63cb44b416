// The display names of roles, hook phases and actions, inputs and states.

#include <array>

#include "plumewise/agents/runtime/machine/conversation.hpp"
#include "plumewise/agents/runtime/machine/loop_event.hpp"
#include "plumewise/agents/runtime/machine/machine_io.hpp"
#include "plumewise/agents/runtime/machine/vessoy_machine.hpp"

namespace plumewise::agents::runtime::machine {

namespace {

// This table and the next two are indexed by the number of the enum value, so their order must
// follow the enums. Role names also appear in context summaries, as in "[User]: ...".
constexpr std::array<std::string_view, 3> kRoles = {"User", "Assistant", "Tool"};
constexpr std::array<std::string_view, 6> kPhases = {"run_start",   "before_model", "after_model",
                                                     "before_tool", "after_tool",   "run_end"};
constexpr std::array<std::string_view, 4> kActions = {"injected", "blocked", "modified", "observed"};
// In the order of the alternatives of MachineInput and MachineState.
constexpr std::array<std::string_view, std::variant_size_v<MachineInput>> kInputs = {
    "model_event", "model_end", "model_response", "model_error", "tool_result", "now"};
// The size comes from the variant, so a name too many does not compile. One too few leaves an
// empty name at the end, so a new alternative needs its name added at the same position.
constexpr std::array<std::string_view, std::variant_size_v<MachineState>> kStates = {
    "not started", "waiting for the model", "waiting for a tool", "finished"};

}  // namespace

std::string_view role_name(Role role) { return kRoles.at(static_cast<std::size_t>(role)); }
std::string_view hook_phase_name(HookPhase phase) { return kPhases.at(static_cast<std::size_t>(phase)); }
std::string_view hook_action_name(HookAction action) { return kActions.at(static_cast<std::size_t>(action)); }
// Uses the variant's index, so the value inside is not looked at. A variant left without a value
// has an index past the table, and `at` throws.
std::string_view input_name(const MachineInput& input) { return kInputs.at(input.index()); }
std::string_view state_display_name(const MachineState& state) { return kStates.at(state.index()); }

}  // namespace plumewise::agents::runtime::machine
