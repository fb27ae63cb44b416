/*
 * Stands in for a real run so that a command handler can be called directly and its output checked
 * afterwards. A test builds the arguments with args_of, passes them to the handler along with a
 * RecordingContext, then reads the recorded lines; entry_of builds the entries for the registry
 * that the context hands out. Progress, results and the extra services are stubbed.
 */
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/command_registry.hpp"
#include "plumewise/framework/run_context.hpp"
#include "plumewise/framework/validated_args.hpp"

namespace plumewise::framework {

/// A run context that keeps every printed line; `flush_error` makes print_line_flush fail.
class RecordingContext final : public RunContext {
public:
    explicit RecordingContext(const CommandRegistry* registry = nullptr) : registry_(registry) {}

    const CommandRegistry* registry() const override { return registry_; }
    void print_line(std::string_view text) override { lines.emplace_back(text); }
    void print_line_flush(std::string_view text) override {
        // Thrown before the append, so a failed line is absent from lines. print_line ignores
        // flush_error; only the flushing path can fail.
        if (flush_error) throw std::system_error(*flush_error, std::generic_category(), "cannot write");
        lines.emplace_back(text);
    }
    std::string take_output() override { return {}; }
    void set_result(const nlohmann::json&) override {}
    std::optional<nlohmann::json> take_result() override { return std::nullopt; }
    const ValidatedArgs* global_args() const override { return &globals_; }
    ProgressReporter& progress() override { return silent_progress(); }
    std::shared_ptr<ProgressReporter> progress_handle() const override { return nullptr; }
    RunService* second_service() const override { return nullptr; }
    RunService* third_service() const override { return nullptr; }

    std::vector<std::string> lines;
    std::optional<int> flush_error;

private:
    // Not owned: the registry must outlive the context. Null is the default.
    const CommandRegistry* registry_;
    ValidatedArgs globals_;
};

/// Arguments of one handler call, by name.
inline ValidatedArgs args_of(std::initializer_list<std::pair<std::string, ArgValue>> values) {
    ValidatedArgs args;
    for (const auto& [name, value] : values) args.set(name, value);
    return args;
}

/// A registry entry for `spec`, with a handler that is never run.
inline CommandEntry entry_of(std::string id, CommandSpec spec) {
    // The spec is moved into shared const storage, so holders of the entry cannot change it.
    return CommandEntry{.id = std::move(id), .spec = std::make_shared<const CommandSpec>(std::move(spec)),
                        .handler = nullptr, .validator = {}, .expose_mcp = false};
}

}  // namespace plumewise::framework
