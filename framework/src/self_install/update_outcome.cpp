/*
 * Turns the result of an update into readable lines or a JSON object, and connects the update
 * command to self_update. The handler reads the arguments into UpdateOptions, runs the update and
 * prints one of the two forms. An exception from self_update leaves the handler before it prints
 * anything.
 */
#include <nlohmann/json.hpp>

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/framework/self_install/self_update.hpp"
#include "self_install/self_command_handler.hpp"

namespace plumewise::framework::self_install {

namespace {

using nlohmann::ordered_json;
using Action = UpdateOutcome::Action;

// These words are the values of "action" in the JSON output, so changing one changes what scripts
// read.
std::string_view action_name(Action action) {
    switch (action) {
        case Action::UpToDate: return "up_to_date";
        case Action::Available: return "available";
        case Action::Updated: return "updated";
    }
    return "up_to_date";
}

}  // namespace

std::vector<std::string> update_outcome_lines(const SelfInstallContext& context, const UpdateOutcome& outcome) {
    const std::string& app = context.app_name;
    // Carries its own leading space, so it can be appended as it is: "1.2.0 is up to date
    // (stable)", or no suffix when an exact version was asked for.
    const std::string channel = outcome.channel ? " (" + *outcome.channel + ")" : "";
    std::vector<std::string> lines;
    switch (outcome.action) {
        case Action::UpToDate: lines.push_back(app + " " + outcome.current + " is up to date" + channel); break;
        case Action::Available:
            lines.push_back(app + " " + outcome.target + " is available" + channel + "; running " + outcome.current +
                            ". Run `" + context.self_command + " update` to install it");
            break;
        case Action::Updated:
            lines.push_back(app + " updated " + outcome.current + " -> " + outcome.target + " at " +
                            display_path(outcome.binary_path));
            break;
    }
    // Only install_release sets this, so the rollback hint appears only after a swap.
    if (outcome.previous) {
        lines.push_back(outcome.current + " kept at " + display_path(*outcome.previous) + "; `" +
                        context.self_command + " rollback` restores it");
    }
    for (const std::string& note : outcome.notes) lines.push_back("note: " + note);
    return lines;
}

std::string update_outcome_json(const UpdateOutcome& outcome) {
    // A default-built ordered_json is null, so an absent channel or previous path keeps its key
    // with a null value instead of vanishing.
    const auto or_null = [](const auto& value, auto text) { return value ? ordered_json(text(*value)) : ordered_json(); };
    const ordered_json json{
        {"action", action_name(outcome.action)},
        {"current", outcome.current},
        {"target", outcome.target},
        {"channel", or_null(outcome.channel, [](const std::string& text) { return text; })},
        {"binary_path", display_path(outcome.binary_path)},
        {"previous", or_null(outcome.previous, [](const std::filesystem::path& path) { return display_path(path); })},
        {"notes", outcome.notes},
    };
    // By default dump() writes a single line and throws on strings that are not valid UTF-8, so
    // the paths and notes must be UTF-8 by this point.
    return json.dump();
}

std::shared_ptr<command::CommandHandler> self_update_handler(SelfCommandSettings command, SelfInstallSettings settings) {
    // The settings move into the closure because the handler runs after this function has
    // returned.
    return self_command_handler(std::move(command), [settings = std::move(settings)](const SelfInstallContext& context,
                                                                                     const spec::ValidatedArgs& args,
                                                                                     command::RunContext& run) {
        UpdateOptions options{.target = command::text_arg(args, "target"),
                              .check = args.get_flag("check"),
                              .force = args.get_flag("force")};
        // Target and archive may both be set here; selection_of refuses that pair.
        if (std::optional<std::string> from = command::text_arg(args, "from")) options.from = std::filesystem::path(*from);
        const UpdateOutcome outcome = self_update(context, settings, options);
        if (args.get_flag("json")) {
            run.print_line(update_outcome_json(outcome));
            return;
        }
        for (const std::string& line : update_outcome_lines(context, outcome)) run.print_line(line);
    });
}

}  // namespace plumewise::framework::self_install
