/*
 * Describes the five `managed` commands and registers them with the application builder. Each
 * builder function combines the common shape from managed_command_args with its own arguments and
 * a body, and managed_command joins these into one declaration. At run time the bound reader turns
 * the parsed input into ManagedArgs, which the body receives. An argument therefore has to be
 * declared here and carried by ManagedArgs before a body can act on it.
 */
#include "commands/managed/declarations.hpp"

#include "commands/common/declaration_parts.hpp"

namespace plumewise::cli::managed {

namespace {

using namespace declaration;
using framework::command::CommandPath;

// `word` becomes the second part of the command path, so "apply" gives `managed apply`. The
// command's own arguments follow the shared `json` flag in the list; for apply that makes json,
// hook, timer.
registration::CommandDeclaration managed_command(const char* word, framework::spec::CommandSpec spec, std::vector<ArgSpec> own_args,
                                                 void (*body)(const ManagedArgs&)) {
    for (ArgSpec& arg : own_args) spec.args.push_back(std::move(arg));
    // One reader serves all five commands, so the bodies differ but their options type doesn't.
    return registration::CommandDeclaration{.path = CommandPath::of({"managed", word}),
                                            .spec = std::move(spec),
                                            .make_body = bind_body(read_managed_args, body)};
}

registration::CommandDeclaration managed_enroll() {
    return managed_command("enroll",
                           managed_command_args("Enroll this user with the configured managed source and apply its state",
                                                "managed enroll [--json]", {"plumewise managed enroll"}),
                           {}, managed_enroll_command);
}

// The conflict with `json` and `timer` is declared on the argument itself, because
// managed_apply_command takes the hook path first and would otherwise drop the other two without a
// word.
ArgSpec hook_option() {
    ArgSpec hook = conflicting_with(text_option("hook", "Run as the session-start hook with this id: start an apply in "
                                                        "the background, print a notice only when the user must act, "
                                                        "and always succeed"),
                                    {"json", "timer"});
    // Matches the `--hook <id>` written in the syntax line of managed_apply.
    hook.value_name = "id";
    return hook;
}

// The syntax text is written by hand next to the argument list, so a change to one needs the same
// change in the other.
registration::CommandDeclaration managed_apply() {
    return managed_command(
        "apply",
        managed_command_args("Apply the managed state to this user's agents", "managed apply [--json] [--hook <id>] [--timer]",
                             {"plumewise managed apply", "plumewise managed apply --json"}),
        {hook_option(),
         flag("timer", "Wait up to 10 minutes at random before applying, as the timer does")},
        managed_apply_command);
}

// `--report` and `--json` have no conflict declared: given together they select the report body
// alone, as the last example shows.
registration::CommandDeclaration managed_status() {
    return managed_command(
        "status",
        managed_command_args("Show the managed source, state, targets, collisions and quarantine",
                             "managed status [--report] [--json]",
                             {"plumewise managed status", "plumewise managed status --report",
                              "plumewise managed status --json --report"}),
        {flag("report", "Include everything the last apply did and the report body; with --json, print only the report body")},
        managed_status_command);
}

// `--system` switches the command from this user's hooks to the administrator-level view, which is
// printed for someone to install and not written.
registration::CommandDeclaration managed_hooks() {
    return managed_command(
        "hooks",
        managed_command_args("Show this user's session-start hooks and timer, or the administrator-level ones",
                             "managed hooks [--system] [--json]",
                             {"plumewise managed hooks", "plumewise managed hooks --system"}),
        {flag("system", "Print the administrator-level hook entry for each supported agent and a machine-wide timer; "
                        "nothing is written")},
        managed_hooks_command);
}

// The empty list means that `json` is the sole argument, as for enroll.
registration::CommandDeclaration managed_unenroll() {
    return managed_command(
        "unenroll",
        managed_command_args("Remove managed skills, records and settings for this user, keeping the quarantine",
                             "managed unenroll [--json]", {"plumewise managed unenroll"}),
        {}, managed_unenroll_command);
}

}  // namespace

// The texts are taken by value and moved into the spec, so callers can pass literals or
// temporaries. `json` is placed here, so each managed command has it and none may add a second
// argument of that name.
framework::spec::CommandSpec managed_command_args(std::string summary, std::string syntax, std::vector<std::string> examples) {
    return framework::spec::CommandSpec{.summary = std::move(summary),
                                        .syntax = std::move(syntax),
                                        .examples = std::move(examples),
                                        .category = "managed",
                                        .args = {framework::spec::ArgSpec{.name = "json",
                                                                          .kind = framework::spec::ArgKind::Flag,
                                                                          .value_type = framework::spec::ValueType::boolean(),
                                                                          .help = "Output in JSON format"}}};
}

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    // A new managed command needs an entry in this list; a builder function alone registers
    // nothing.
    register_commands(builder, {managed_enroll(), managed_apply(), managed_status(), managed_hooks(), managed_unenroll()},
                      context);
}

}  // namespace plumewise::cli::managed
