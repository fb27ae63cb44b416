#pragma once

#include <memory>
#include <string_view>

#include "plumewise/framework/command/capture_buffer.hpp"
#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::app {

/// Appends `text` and a line break to the capture buffer when there is one, otherwise writes
/// them to standard output; a failed write is ignored.
void append_captured_line(command::CaptureBuffer* capture, std::string_view text);

/// The run context of a command-line run: lines go to standard output or to the capture buffer,
/// a structured result is discarded.
class AppRunContext final : public command::RunContext {
public:
    AppRunContext(std::shared_ptr<const command::CommandRegistry> registry, std::shared_ptr<command::CaptureBuffer> capture,
                  const spec::ValidatedArgs& global_args, command::RunServices services);

    const command::CommandRegistry* registry() const override { return registry_.get(); }
    void print_line(std::string_view text) override;
    void print_line_flush(std::string_view text) override;
    std::string take_output() override { return {}; }
    void set_result(const nlohmann::json&) override {}
    std::optional<nlohmann::json> take_result() override;
    const spec::ValidatedArgs* global_args() const override { return &global_args_; }
    command::ProgressReporter& progress() override;
    std::shared_ptr<command::ProgressReporter> progress_handle() const override { return services_.progress; }
    command::RunService* second_service() const override { return services_.second.get(); }
    command::RunService* third_service() const override { return services_.third.get(); }

private:
    std::shared_ptr<const command::CommandRegistry> registry_;
    std::shared_ptr<command::CaptureBuffer> capture_;
    const spec::ValidatedArgs& global_args_;
    command::RunServices services_;
};

}  // namespace plumewise::framework::app
