/*
 * Plays the user in prompt tests: each read_line() takes the next answer from the front of the
 * queue, and each write() is kept as its own entry in `asked`.
 */
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/console.hpp"

namespace plumewise::cli::testing {

/// A terminal that answers from a script and keeps what it was asked.
class ScriptedConsole final : public output::Console {
public:
    explicit ScriptedConsole(std::deque<std::string> answers) : answers_(std::move(answers)) {}
    bool input_is_terminal() const override { return true; }
    void write(std::string_view text) override { asked.emplace_back(text); }
    std::optional<std::string> read_line() override {
        // A used-up script gives nullopt, which differs from an empty answer.
        if (answers_.empty()) return std::nullopt;
        std::string answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::vector<std::string> asked;

private:
    std::deque<std::string> answers_;
};

}  // namespace plumewise::cli::testing
