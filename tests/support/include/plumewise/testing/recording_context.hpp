#pragma once

// A run context for handler tests, and the small values they hand to handlers. Header-only: the
// test programs that include it link the framework; the support library itself does not.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command/command_registry.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/spec/validated_args.hpp"

namespace plumewise::testing {

/// A run context that keeps every printed line and offers chosen global options;
/// `flush_error` makes print_line_flush fail.
class RecordingContext final : public framework::command::RunContext {
public:
    explicit RecordingContext(const framework::command::CommandRegistry* registry = nullptr) : registry_(registry) {}

    const framework::command::CommandRegistry* registry() const override { return registry_; }
    void print_line(std::string_view text) override { lines.emplace_back(text); }
    void print_line_flush(std::string_view text) override {
        if (flush_error) throw std::system_error(*flush_error, std::generic_category(), "cannot write");
        lines.emplace_back(text);
    }
    std::string take_output() override { return {}; }
    void set_result(const nlohmann::json&) override {}
    std::optional<nlohmann::json> take_result() override { return std::nullopt; }
    const framework::spec::ValidatedArgs* global_args() const override { return &globals; }
    framework::command::ProgressReporter& progress() override { return framework::command::silent_progress(); }
    std::shared_ptr<framework::command::ProgressReporter> progress_handle() const override { return nullptr; }
    framework::command::RunService* second_service() const override { return nullptr; }
    framework::command::RunService* third_service() const override { return nullptr; }

    std::vector<std::string> lines;
    framework::spec::ValidatedArgs globals;
    std::optional<int> flush_error;

private:
    const framework::command::CommandRegistry* registry_;
};

/// A validated argument map holding exactly these values.
inline framework::spec::ValidatedArgs args_of(std::initializer_list<std::pair<std::string, framework::spec::ArgValue>> values) {
    framework::spec::ValidatedArgs args;
    for (const auto& [name, value] : values) args.set(name, value);
    return args;
}

/// A registry entry for `spec`, with a handler that is never run.
inline framework::command::CommandEntry entry_of(std::string id, framework::spec::CommandSpec spec) {
    return framework::command::CommandEntry{.id = std::move(id),
                                            .spec = std::make_shared<const framework::spec::CommandSpec>(std::move(spec)),
                                            .handler = nullptr,
                                            .validator = {},
                                            .expose_mcp = false};
}

}  // namespace plumewise::testing
