#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plumewise/framework/tool_bridge/tool_bridge.hpp"

namespace plumewise::framework::testing {

/// "Int 5", "Choice yaml", "List[String a, Int 1]": a value with its kind, for comparing.
inline std::string describe(const spec::ArgValue& value) {
    static const char* const kinds[] = {"Bool", "String", "Int", "Float", "Choice", "List", "Count"};
    std::string text = kinds[static_cast<int>(value.kind())];
    if (!value.is(spec::ArgValue::Kind::List)) return text + " " + spec::to_text(value);
    text += "[";
    for (const spec::ArgValue& item : value.items()) text += (text.back() == '[' ? "" : ", ") + describe(item);
    return text + "]";
}

/// One "name = described value" line per value, in name order.
inline std::vector<std::string> describe(const spec::ValidatedArgs& values) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : values) lines.push_back(name + " = " + describe(value));
    return lines;
}

/// A handler that runs a function and counts its calls.
class ScriptedHandler final : public command::CommandHandler {
public:
    using Body = std::function<void(spec::ValidatedArgs, command::RunContext&)>;
    explicit ScriptedHandler(Body body) : body_(std::move(body)) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        ++calls;
        body_(std::move(args), context);
    }

    std::atomic<int> calls = 0;

private:
    Body body_;
};

/// A handler that prints each of its values as a "name = described value" line.
inline ScriptedHandler::Body print_values() {
    return [](spec::ValidatedArgs args, command::RunContext& context) {
        for (const std::string& line : describe(args)) context.print_line(line);
    };
}

/// A command entry with `args`, `category` and a scripted handler.
inline command::CommandEntry tool_entry(std::string id, std::vector<spec::ArgSpec> args, ScriptedHandler::Body body = print_values(),
                                        std::optional<std::string> category = std::nullopt) {
    return command::CommandEntry{
        .id = std::move(id),
        .spec = std::make_shared<const spec::CommandSpec>(
            spec::CommandSpec{.summary = "A tool of the tests", .category = std::move(category), .args = std::move(args)}),
        .handler = std::make_shared<ScriptedHandler>(std::move(body)),
        .validator = {},
        .expose_mcp = true};
}

inline ScriptedHandler& handler_of(const command::CommandEntry& entry) { return static_cast<ScriptedHandler&>(*entry.handler); }

/// A gate that answers one decision and keeps what it was asked.
class RecordingGate final : public tool_bridge::ToolGate {
public:
    explicit RecordingGate(tool_bridge::GateDecision answer) : answer_(std::move(answer)) {}

    tool_bridge::GateDecision check(const command::CommandEntry& entry, const spec::ValidatedArgs& values, tool_bridge::RiskLevel level) const override {
        const std::lock_guard lock(mutex_);
        asked.push_back(Question{entry.id, describe(values), level});
        return answer_;
    }

    struct Question {
        std::string command_id;
        std::vector<std::string> values;
        tool_bridge::RiskLevel level;
    };
    mutable std::vector<Question> asked;

private:
    mutable std::mutex mutex_;
    tool_bridge::GateDecision answer_;
};

}  // namespace plumewise::framework::testing
