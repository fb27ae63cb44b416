/*
 * Keeps what one tool call produces until its caller collects it: printed text and a structured
 * result are each handed over by a take call that leaves the store empty.
 */
#include "tool_bridge/tool_run_context.hpp"

#include <utility>

#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::tool_bridge {

ToolRunContext::ToolRunContext(command::RunServices services, std::shared_ptr<CallerContext> caller,
                               const spec::ValidatedArgs* global_args)
    : services_(std::move(services)), caller_(std::move(caller)), global_args_(global_args) {}

std::string ToolRunContext::take_output() {
    // The text goes into a JSON reply, which only holds well-formed UTF-8.
    return foundation::text::to_utf8_lossy(output_.take());
}

void ToolRunContext::set_result(const nlohmann::json& value) {
    const std::lock_guard lock(result_mutex_);
    result_ = value;
}

std::optional<nlohmann::json> ToolRunContext::take_result() {
    const std::lock_guard lock(result_mutex_);
    // The exchange empties the slot under the same lock, so a second take without a new
    // set_result() gives none.
    return std::exchange(result_, std::nullopt);
}

command::ProgressReporter& ToolRunContext::progress() {
    return services_.progress ? *services_.progress : command::silent_progress();
}

}  // namespace plumewise::framework::tool_bridge
