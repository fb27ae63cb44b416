#pragma once

// Reads a command line against the program's real command tree, the way a dispatch would hand
// it to a handler: the command's validated arguments and an invocation with the global options.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "commands/common/command_input.hpp"
#include "main/command_tree.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/framework/parser/parse_command_line.hpp"
#include "plumewise/framework/parser/validation.hpp"
#include "plumewise/testing/recording_context.hpp"

namespace plumewise::cli::testing {

/// The program's application, built once for all tests.
inline const framework::app::App& program_app() {
    static const framework::app::App app = [] {
        framework::app::AppBuilder builder;
        builder.with_version("plumewise", "0.0.0");
        main::build_command_tree(builder, std::make_shared<context::CliContext>());
        return builder.build();
    }();
    return app;
}

/// The words as one line, for test traces.
inline std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

class CommandLine {
public:
    /// Parses and validates `words` (without the program name); fails the test when the line
    /// does not reach a handler.
    explicit CommandLine(const std::vector<std::string>& words) {
        const framework::app::App& app = program_app();
        static const framework::parser::ParserDefinition definition =
            framework::parser::build_parser({.name = "plumewise", .version_text = "plumewise 0.0.0"}, app.registry(),
                                            app.global_options());
        std::vector<std::string> line{"plumewise"};
        line.insert(line.end(), words.begin(), words.end());
        framework::parser::ParseOutcome outcome = framework::parser::parse_command_line(definition, app.registry(), line,
                                                                                        app.global_options(), false);
        auto* matched = std::get_if<framework::parser::ParseOutcome::Matched>(&outcome.value);
        if (matched == nullptr) {
            const auto* failed = std::get_if<framework::parser::ParseOutcome::Failed>(&outcome.value);
            ADD_FAILURE() << "the line does not reach a handler: " << (failed ? failed->error.message : "help");
            return;
        }
        const framework::command::CommandEntry* entry = app.find_command(matched->path);
        if (entry == nullptr) {
            ADD_FAILURE() << "no command at the parsed path";
            return;
        }
        for (const framework::command::FrameworkError& error : framework::parser::validate_args(matched->command_args, *entry))
            ADD_FAILURE() << error.code << ": " << error.message;
        args_ = std::move(matched->command_args);
        invocation_.globals = std::move(matched->global_args);
    }

    /// What the handler's reader makes of the line.
    template <typename Options>
    Options read(Options (*reader)(const common::CommandInput&), std::shared_ptr<context::CliContext> context = nullptr) const {
        return reader(common::CommandInput{args_, invocation_, std::move(context)});
    }

private:
    framework::spec::ValidatedArgs args_;
    plumewise::testing::RecordingContext invocation_;
};

/// A command line and the options record its handler must build from it.
template <typename Options>
struct LineCase {
    std::vector<std::string> line;
    Options expected;
};

/// Checks each line of the table against what `reader` makes of it.
template <typename Options>
void expect_reads(Options (*reader)(const common::CommandInput&), const std::vector<LineCase<Options>>& cases) {
    for (const LineCase<Options>& c : cases) {
        SCOPED_TRACE(joined(c.line));
        EXPECT_EQ(CommandLine(c.line).read(reader), c.expected);
    }
}

}  // namespace plumewise::cli::testing
