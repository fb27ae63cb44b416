/*
 * Runs a command through run_child with its standard output captured, either sharing the caller's
 * input or cut off from it with an environment flag that says so.
 */
#include "plumewise/foundation/process/credential_child.hpp"

namespace plumewise::foundation::process {

ChildResult run_credential_child(const std::vector<std::string>& argv, const CredentialChild& child) {
    ChildCommand command{.argv = argv, .working_dir = child.working_dir};
    if (child.interactive) {
        command.stdin_mode = Input::Inherit;
        // A program that reads the terminal must stay in the terminal's process group.
        command.own_process_group = false;
    } else {
        Environment environment = inherited_environment();
        environment["PLUMEWISE_INTERACTIVE"] = "0";
        command.environment = std::move(environment);
        command.stdin_mode = Input::Null;
    }
    command.stdout_mode = Output::Capture;
    command.stdout_limit = kCredentialOutputLimit;
    command.stderr_mode = child.show_stderr ? Output::Inherit : Output::Discard;
    command.time_limit = child.time_limit;
    // A process the child leaves behind may hold the output pipe open; this bounds how long
    // reading goes on after the child itself has exited.
    command.read_after_exit = kAnswerReadAfterExit;
    return run_child(command);
}

}  // namespace plumewise::foundation::process
