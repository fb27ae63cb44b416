/*
 * Creates a project manifest in the current folder and talks to the user while doing so. The
 * core's `init_project` does the work and calls back for the heading, the questions and the
 * version, so it decides which of them are asked and when. The summary is printed after it
 * returns; if it throws, no summary appears.
 */
#include <string>

#include "commands/project/declarations.hpp"
#include "commands/project/init.hpp"
#include "plumewise/cli/config/project_settings.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/manifest/project_init.hpp"

namespace plumewise::cli::project {

namespace {

/// The heading, and whether defaults stand in for the questions.
bool start(const ProjectInitOptions& options, output::Console& console, bool skill_level) {
    // The heading is printed before the choice is made, so it appears with `--yes` as well.
    output::print_line(std::string("plumewise ") + (skill_level ? "skill" : "project") + " initialization");
    output::print_line("");
    // Nobody can answer where the output is captured, even when standard input is a terminal.
    if ((!console.input_is_terminal() || output::is_machine_output()) && !options.yes) {
        // Reached only without `--yes`: whoever passed it already expects defaults and gets no
        // remark.
        output::print_remark_line(output::format_info_line("Non-interactive input detected; using defaults (equivalent to --yes)"));
        return true;
    }
    // From here either the user can answer, or `--yes` was given and the answer is true.
    return options.yes;
}

std::string ask_version(output::Console& console) {
    output::print_line("Version");
    output::print_line("No version was provided");
    console.write("Enter version (or press Enter for 1.0.0): ");
    // End of input becomes an empty answer. The 1.0.0 named in the prompt is not filled in here;
    // the caller receives the empty text.
    return console.read_line().value_or("");
}

// Goes by the level that `init_project` reports in its result. The skills directory is shown for a
// project only, and as empty text if the result has none.
void print_summary(const core::manifest::ProjectInitResult& written) {
    output::print_line(output::format_ok_line("Created skill-project.toml with version: " + written.version));
    if (!written.skill_level) {
        output::print_line("");
        output::print_line(output::format_info_line("Skills directory: " + written.skills_directory.value_or("")));
    }
    output::print_line("");
    if (written.skill_level) {
        output::print_line(output::format_info_line("This file contains author-provided metadata for your skill."));
        output::print_line("   It will be used by plumewise for version management.");
    } else {
        output::print_line(output::format_info_line("This file configures your project's skill dependencies."));
        output::print_line("   Add skills with: plumewise skill add <source>");
    }
}

}  // namespace

void project_init_command(const ProjectInitOptions& options, output::Console& console) {
    const core::manifest::ProjectInitRequest request{.folder = config::current_directory(),
                                                     .force = options.force,
                                                     .version = options.version,
                                                     .description = options.description,
                                                     .author = options.author,
                                                     .download_url = options.download_url,
                                                     .skills_directory = options.skills_dir_override};
    // The callbacks hold `options` and `console` by reference, which is sound because they are
    // used within the call below, while both are still alive.
    const core::manifest::ProjectInitQuestions questions{
        .start = [&](bool skill_level) { return start(options, console, skill_level); },
        .ask = [&](std::string_view label, const std::optional<std::string>& default_value) {
            return output::prompt_line(console, label, default_value);
        },
        .ask_version = [&] { return ask_version(console); }};
    print_summary(core::manifest::init_project(request, questions));
}

// The overload that declarations.hpp offers for binding. The one with a console is declared apart,
// in init.hpp, so that a caller can supply its own.
void project_init_command(const ProjectInitOptions& options) { project_init_command(options, output::standard_console()); }

}  // namespace plumewise::cli::project
