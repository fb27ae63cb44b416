#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/capture_buffer.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::tool_bridge {

/// The run context of one tool call: printed lines are collected for the tool result, one
/// structured result is kept, there is no registry, and the global option values are the
/// server's own (`global_args` null without them). Safe to use from every thread the handler
/// starts.
class ToolRunContext final : public command::RunContext {
public:
    ToolRunContext(command::RunServices services, std::shared_ptr<CallerContext> caller,
                   const spec::ValidatedArgs* global_args = nullptr);

    const command::CommandRegistry* registry() const override { return nullptr; }
    void print_line(std::string_view text) override { output_.append_line(text); }
    void print_line_flush(std::string_view text) override { output_.append_line(text); }
    /// The lines printed so far, as UTF-8 (ill-formed bytes become U+FFFD); the buffer is emptied.
    std::string take_output() override;
    void set_result(const nlohmann::json& value) override;
    std::optional<nlohmann::json> take_result() override;
    const spec::ValidatedArgs* global_args() const override { return global_args_; }
    command::ProgressReporter& progress() override;
    std::shared_ptr<command::ProgressReporter> progress_handle() const override { return services_.progress; }
    std::shared_ptr<command::RunService> caller_service() const override { return caller_; }
    command::RunService* second_service() const override { return services_.second.get(); }
    command::RunService* third_service() const override { return services_.third.get(); }

private:
    command::RunServices services_;
    std::shared_ptr<CallerContext> caller_;
    const spec::ValidatedArgs* global_args_;
    command::CaptureBuffer output_;
    std::mutex result_mutex_;
    std::optional<nlohmann::json> result_;
};

}  // namespace plumewise::framework::tool_bridge
