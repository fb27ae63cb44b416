// The framework's example application: builds its grammar, parses the command line and prints
// the outcome. Set DEMO_EXTRA_COMMAND to a path key ("repo/ls") to register one more command.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "demo_commands.hpp"
#include "plumewise/framework/parse_command_line.hpp"
#include "plumewise/framework/validation.hpp"

using namespace plumewise::framework;

namespace {

std::string display(const ArgValue& value) {
    if (!value.is(ArgValue::Kind::List)) return to_text(value);
    std::string text = "[";
    for (const ArgValue& item : value.items()) text += (text.size() > 1 ? ", " : "") + display(item);
    return text + "]";
}

void print_values(const std::string& prefix, const ValidatedArgs& values) {
    for (const auto& [name, value] : values) std::cout << prefix << name << " = " << display(value) << "\n";
}

std::string without_trailing_space(std::string text) {
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

void register_extra_command(CommandRegistry& registry, const std::string& key) {
    std::vector<std::string> segments;
    for (std::size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = key.find('/', start);
        segments.push_back(key.substr(start, slash - start));
    }
    registry.register_command(std::get<CommandPath>(CommandPath::from_segments(segments)),
                              demo::bare_command(segments.back()));
}

int run_matched(const ParseOutcome::Matched& match, const CommandRegistry& registry, const std::string& version) {
    if (match.path.size() == 1 && match.path.front() == "version" && !registry.contains_command("version")) {
        std::cout << version << "\n";
        return 0;
    }
    const CommandEntry* entry = registry.find_command(match.path);
    if (!entry) {
        std::cerr << "Command '" << command_path_key(match.path) << "' not found\n";
        return 1;
    }
    if (auto errors = validate_args(match.command_args, *entry); !errors.empty()) {
        print_framework_errors(errors);
        return 1;
    }
    std::cout << "matched " << command_path_key(match.path) << "\n";
    print_values("  ", match.command_args);
    print_values("  global ", match.global_args);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    const std::string version = "demo 1.2.3";
    CommandRegistry registry;
    try {
        registry = demo::demo_registry();
        if (const char* extra = std::getenv("DEMO_EXTRA_COMMAND")) register_extra_command(registry, extra);
    } catch (const RegistryError& error) {
        std::cerr << "error: " << error.what() << "\n";
        return 1;
    }
    const std::vector<ArgSpec> globals = demo::demo_global_options();
    const ParserDefinition definition =
        build_parser({.name = "demo", .version_text = version, .about = "A small skill manager"}, registry, globals);

    ParseOutcome outcome = parse_command_line(definition, registry, args, globals, true);
    if (auto* help = std::get_if<ParseOutcome::Help>(&outcome.value)) {
        std::cout << without_trailing_space(help->text) << "\n";
        return 0;
    }
    if (auto* version_text = std::get_if<ParseOutcome::Version>(&outcome.value)) {
        std::cout << without_trailing_space(version_text->text) << "\n";
        return 0;
    }
    if (auto* failed = std::get_if<ParseOutcome::Failed>(&outcome.value)) {
        print_framework_error(failed->error);
        return 1;
    }
    return run_matched(std::get<ParseOutcome::Matched>(outcome.value), registry, version);
}
