/*
 * Turns an agent kind and a set of run options into the command line and the extra environment
 * variables that start that agent's tool. build_argv first refuses options the agent has no
 * mechanism for, then works out once whether a policy option is in play, and calls the builder for
 * the kind. The builders grow one vector from front to back through the push helpers, so the order
 * of statements is the order of arguments. Settings that an agent takes through its environment
 * instead come from extra_environment. No process is started here and no state is kept between
 * calls.
 */
#include "plumewise/agents/sdk/runner/argument_vector.hpp"

#include "plumewise/agents/sdk/runner/runner_error.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::runner {

namespace {

using kinds::AgentKind;
using Argv = std::vector<std::string>;

// Copies each word into its own string during the call, so callers can pass views of temporaries
// such as o.cwd->string(), which live until the end of the calling statement.
void append(Argv& argv, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) argv.emplace_back(word);
}

// Settings the agent has no mechanism for are refused before anything starts.
void check_honorable(AgentKind kind, const AgentRunOptions& options) {
    // These two kinds refuse a sandbox by its mere presence: even Unrestricted is rejected,
    // because the optional is tested and not its value.
    bool no_sandbox = kind == AgentKind::Cursor || kind == AgentKind::Pi;
    if (options.sandbox && no_sandbox) {
        throw RunnerError::cannot_honor(kind.key(), "sandbox",
                                        "policy '" + std::string(sandbox_policy_name(*options.sandbox)) +
                                            "' is unsupported (no native sandbox mechanism)");
    }
    // Of the kinds that have a builder here, this leaves Codex and Gemini: Codex gets the roots as
    // --add-dir arguments, Gemini as mounts in its environment.
    bool no_roots = kind == AgentKind::Claude || kind == AgentKind::OpenCode || no_sandbox;
    if (!options.extra_writable_roots.empty() && no_roots) {
        throw RunnerError::cannot_honor(kind.key(), "add-dir", "extra writable roots are unsupported (no native mechanism)");
    }
}

// Whether the policy-dependent arguments are added at all.
bool policy_condition(const AgentRunOptions& o) {
    // Every option that a builder reads behind its policy flag is listed here. One that is read
    // there but left out here would be dropped whenever it is set on its own.
    return o.sandbox || o.policy_arguments || o.cwd || !o.extra_writable_roots.empty() || o.policy_root ||
           o.policy_document || o.bare || o.no_session || o.skip_git_repo_check || o.isolation;
}

Argv claude_argv(const AgentRunOptions& o, bool policy) {
    Argv argv = {"claude", "-p", "-"};
    push_flag_if("--dangerously-skip-permissions", argv, o.yolo);
    push_flag_value_if_set("--model", argv, o.model);
    if (policy) {
        // An unset sandbox compares unequal to every policy, so this pair appears only when
        // read-only was asked for explicitly.
        if (o.sandbox == SandboxPolicy::ReadOnly) append(argv, {"--allowedTools", "Read"});
        push_flag_if("--bare", argv, o.bare);
        if (o.isolation) append(argv, {"--setting-sources", "project"});
    }
    append(argv, {"--output-format", o.stream ? "stream-json" : "json"});
    push_flag_if("--verbose", argv, o.stream);
    push_flag_value("--resume", argv, o.session_id);
    return argv;
}

// Maps the policy to Codex's own mode names, for example BoundedWrite to "workspace-write".
// Unrestricted breaks out to the final return, so each policy has its own case and no default is
// needed.
std::string_view codex_sandbox_mode(SandboxPolicy policy) {
    switch (policy) {
        case SandboxPolicy::ReadOnly: return "read-only";
        case SandboxPolicy::BoundedWrite: return "workspace-write";
        case SandboxPolicy::Unrestricted: break;
    }
    return "danger-full-access";
}

Argv codex_argv(const AgentRunOptions& o, bool policy) {
    Argv argv = {"codex"};
    // The session id picks the sub-command: an id of "s1" gives "codex resume s1", no id gives
    // "codex exec". The options below follow either one.
    if (o.session_id) {
        append(argv, {"resume", *o.session_id});
    } else {
        append(argv, {"exec"});
    }
    push_flag_value_if_set("-m", argv, o.model);
    // A sandbox mode takes the place of --yolo: when both are set, only --sandbox is passed. Since
    // policy is true whenever a sandbox is set, the test comes down to the sandbox being unset.
    if (!policy || !o.sandbox) push_flag_if("--yolo", argv, o.yolo);
    if (policy) {
        if (o.sandbox) append(argv, {"--sandbox", codex_sandbox_mode(*o.sandbox)});
        if (o.cwd) append(argv, {"--cd", o.cwd->string()});
        for (const auto& root : o.extra_writable_roots) append(argv, {"--add-dir", root.string()});
        // Isolation implies this flag, even if the caller did not ask to skip the repository
        // check.
        push_flag_if("--skip-git-repo-check", argv, o.skip_git_repo_check || o.isolation);
        push_flag_if("--ephemeral", argv, o.no_session);
        push_flag_if("--ignore-user-config", argv, o.bare);
    }
    // Must stay last: after "--" nothing is read as an option, so a flag pushed later would become
    // a plain argument.
    append(argv, {"--json", "--", "-"});
    return argv;
}

Argv gemini_argv(const AgentRunOptions& o, bool policy) {
    Argv argv = {"gemini", "--prompt", "-", "--output-format", "stream-json"};
    push_flag_if("--yolo", argv, o.yolo);
    push_flag_value_if_set("--model", argv, o.model);
    // The switch carries no policy name, so ReadOnly and BoundedWrite look the same here;
    // extra_environment adds the profile that tells read-only apart.
    push_flag_if("-s", argv, policy && o.sandbox && *o.sandbox != SandboxPolicy::Unrestricted);
    push_flag_value("--resume", argv, o.session_id);
    return argv;
}

Argv opencode_argv(const AgentRunOptions& o, bool policy) {
    Argv argv = {"opencode"};
    push_flag_value_if_set("-m", argv, o.model);  // before the sub-command
    append(argv, {"run"});
    if (policy && o.cwd) append(argv, {"--dir", o.cwd->string()});
    push_flag_if("--dangerously-skip-permissions", argv, o.yolo);
    // The format is fixed, as it is for Gemini and Codex; o.stream changes the arguments of Claude
    // and Cursor only.
    append(argv, {"--format", "json"});
    push_flag_value("--session", argv, o.session_id);
    append(argv, {"-"});
    return argv;
}

// Needs no policy flag, since it reads no option that depends on one. A sandbox or extra roots
// never get this far, because check_honorable has already thrown.
Argv cursor_argv(const AgentRunOptions& o) {
    Argv argv = {"agent", "--print", "--output-format", o.stream ? "stream-json" : "json"};
    push_flag_value_if_set("--model", argv, o.model);
    push_flag_if("--force", argv, o.yolo);
    push_flag_value("--resume", argv, o.session_id);
    return argv;
}

Argv pi_argv(const AgentRunOptions& o, bool policy) {
    Argv argv = {"pi", "--mode", "rpc"};
    push_flag_value_if_set("--model", argv, o.model);
    push_flag_value("--session", argv, o.session_id);
    if (policy) {
        if (o.bare) append(argv, {"--no-context-files", "--no-extensions", "--no-skills", "--no-prompt-templates"});
        push_flag_if("--no-session", argv, o.no_session);
        if (o.isolation) append(argv, {"--no-skills", "--skill", o.isolation->skill_path.string()});
    }
    return argv;
}

// Returns only the additions for this run, and an empty set for kinds other than Gemini and Codex.
foundation::process::Environment extra_environment(AgentKind kind, const AgentRunOptions& o) {
    foundation::process::Environment environment;
    if (kind == AgentKind::Gemini) {
        if (o.sandbox == SandboxPolicy::ReadOnly) environment["SEATBELT_PROFILE"] = "strict-open";
        std::vector<std::string> mounts;
        // Each root is mounted at its own path: "/a" and "/b" become "/a:/a:rw,/b:/b:rw". With no
        // roots the variable is not set at all, rather than set to an empty string.
        for (const auto& root : o.extra_writable_roots) mounts.push_back(root.string() + ":" + root.string() + ":rw");
        if (!mounts.empty()) environment["SANDBOX_MOUNTS"] = foundation::text::join(mounts, ",");
    }
    if (kind == AgentKind::Codex && o.isolation && o.isolation->codex_home) {
        environment["CODEX_HOME"] = o.isolation->codex_home->string();
    }
    return environment;
}

}  // namespace

AgentCommand build_argv(AgentKind kind, const AgentRunOptions& options) {
    check_honorable(kind, options);
    const bool policy = policy_condition(options);
    Argv argv;
    switch (kind.value()) {
        case AgentKind::Claude: argv = claude_argv(options, policy); break;
        case AgentKind::Codex: argv = codex_argv(options, policy); break;
        case AgentKind::Gemini: argv = gemini_argv(options, policy); break;
        case AgentKind::OpenCode: argv = opencode_argv(options, policy); break;
        case AgentKind::Cursor: argv = cursor_argv(options); break;
        case AgentKind::Pi: argv = pi_argv(options, policy); break;
        // Tarnex passes check_honorable, so it is this case that stops it, before any command is
        // returned.
        case AgentKind::Tarnex: throw RunnerError::not_runnable(kind.key());
    }
    return {std::move(argv), extra_environment(kind, options)};
}

// Blank text counts as unset, so a model of "  " adds neither flag nor value. The trimming serves
// the test only: a value that passes is pushed with its surrounding spaces intact.
void push_flag_value_if_set(std::string_view flag, std::vector<std::string>& argv, const std::optional<std::string>& value) {
    if (value && !foundation::text::trim_unicode_white_space(*value).empty()) push_flag_value(flag, argv, value);
}

// Pushes flag and value as two separate arguments, or neither, so a flag is not left without its
// value. An empty string still counts as a value here, which is how the session ids are passed.
void push_flag_value(std::string_view flag, std::vector<std::string>& argv, const std::optional<std::string>& value) {
    if (!value) return;
    argv.emplace_back(flag);
    argv.push_back(*value);
}

void push_flag_if(std::string_view flag, std::vector<std::string>& argv, bool condition) {
    if (condition) argv.emplace_back(flag);
}

}  // namespace plumewise::agents::sdk::runner
