/*
 * Lets a test see what a command hands to its context: both print methods append to one list in
 * call order, so flushed and unflushed lines can't be told apart. Apart from the global options,
 * the other overrides hand back nothing or a silent reporter, and results are dropped.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/framework/run_context.hpp"
#include "plumewise/framework/validated_args.hpp"

namespace plumewise::cli::testing {

/// An invocation context that records the lines handed to it and offers chosen global options.
class RecordingContext final : public framework::RunContext {
public:
    std::vector<std::string> lines;
    framework::ValidatedArgs globals;

    const framework::CommandRegistry* registry() const override { return nullptr; }
    void print_line(std::string_view text) override { lines.emplace_back(text); }
    void print_line_flush(std::string_view text) override { lines.emplace_back(text); }
    std::string take_output() override { return {}; }
    void set_result(const nlohmann::json&) override {}
    std::optional<nlohmann::json> take_result() override { return std::nullopt; }
    // Points into this object, so it is never null, follows later changes to `globals` and is
    // valid only while the context lives.
    const framework::ValidatedArgs* global_args() const override { return &globals; }
    framework::ProgressReporter& progress() override { return framework::silent_progress(); }
    std::shared_ptr<framework::ProgressReporter> progress_handle() const override { return nullptr; }
    framework::RunService* second_service() const override { return nullptr; }
    framework::RunService* third_service() const override { return nullptr; }
};

}  // namespace plumewise::cli::testing
