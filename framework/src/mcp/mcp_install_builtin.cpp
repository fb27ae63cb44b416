/*
 * Turns the arguments of the install command into a deployment request, or into a one-line preview
 * of it. Arguments are first resolved into options, with defaults filled in and KEY=value lists
 * parsed, and both the preview and the real install work from those same options. The deployer
 * translates agent names, parses the assignments and does the installation. Its failures are
 * rethrown as application errors with text meant for the command line.
 */
#include "plumewise/framework/mcp/mcp_install_builtin.hpp"

#include <iterator>
#include <system_error>
#include <utility>

#include "plumewise/framework/command/builtin_args.hpp"
#include "plumewise/framework/command/app_errors.hpp"
#include "plumewise/framework/command/run_context.hpp"
#include "plumewise/framework/mcp/mcp_agent_targets.hpp"
#include "plumewise/framework/spec/validated_args.hpp"
#include "plumewise/foundation/text/debug_text.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::mcp {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kDefaultStdioArgv{"mcp", "serve", "--transport", "stdio"};

// Uses the given directory or else the current one, and resolves it to an absolute path without
// symbolic links. This never throws on a file system error: if the current directory can't be read
// it uses ".", and if resolving fails, for instance because the directory does not exist, the path
// is returned unresolved.
fs::path project_root_of(const std::optional<std::string>& given) {
    fs::path root;
    if (given) {
        root = *given;
    } else {
        std::error_code error;
        root = fs::current_path(error);
        if (error) root = ".";
    }
    std::error_code error;
    fs::path canonical = fs::canonical(root, error);
    return error ? root : canonical;
}

// Adds the option name to the deployer's message, so the user sees which of the two lists was
// malformed: the error starts with "invalid --header value: " or "invalid --env value: ".
StringMap parse_items(const McpDeployer& deployer, const std::vector<std::string>& items, std::string_view option) {
    try {
        return deployer.parse_assignments(items);
    } catch (const McpError& failure) {
        throw command::AppError::mcp_install("invalid --" + std::string(option) + " value: " + failure.what());
    }
}

std::string http_url(const McpInstallOptions& options) {
    // A given URL is taken as it stands and host, port and path are then ignored. Otherwise the
    // parts are joined without separators of their own, so the path has to bring its leading
    // slash, as the default "/mcp" does.
    return options.url ? *options.url : "http://" + options.host + ":" + options.port + options.path;
}

// Values that begin a command of their own replace the default; any others are options of it.
std::vector<std::string> stdio_argv_of(std::vector<std::string> given) {
    // Both words are needed to replace the default. Given "mcp serve --path /x" the result is just
    // that, while a lone "--quiet" becomes "mcp serve --transport stdio --quiet".
    if (given.size() >= 2 && given[0] == "mcp" && given[1] == "serve") return given;
    std::vector<std::string> argv = kDefaultStdioArgv;
    argv.insert(argv.end(), std::make_move_iterator(given.begin()), std::make_move_iterator(given.end()));
    return argv;
}

std::string scope_word(const McpInstallOptions& options) { return options.global ? "Global" : "Project"; }

std::string quoted_list(const std::vector<std::string>& items) {
    std::string list = "[";
    // A size above 1 means something already follows the opening bracket, so a comma is due. An
    // empty list gives "[]".
    for (const std::string& item : items) list += (list.size() > 1 ? ", " : "") + foundation::text::debug_quoted(item);
    return list + "]";
}

// Lets the request say that there are no headers or variables at all, instead of passing an empty
// map.
template <class T>
std::optional<T> unless_empty(T map) {
    if (map.empty()) return std::nullopt;
    return map;
}

// Holds the platform's executable lookup by reference, so that object must outlive the handler.
class McpInstallHandler final : public command::CommandHandler {
public:
    McpInstallHandler(std::string app_name, std::shared_ptr<const McpDeployer> deployer, const foundation::platform::CurrentExe& current_exe)
        : app_name_(std::move(app_name)), deployer_(std::move(deployer)), current_exe_(current_exe) {}

    void run(spec::ValidatedArgs args, command::RunContext& context) override {
        // The options are resolved before the dry-run test, so a malformed --header or --env value
        // fails in a preview too.
        McpInstallOptions options = mcp_install_args(args, app_name_, *deployer_);
        if (args.get_flag("dry-run")) {
            context.print_line(dry_run_line(options));
            return;
        }
        const fs::path written = install(options);
        context.print_line("MCP server installed to: " + foundation::text::to_utf8_lossy(written.string()));
    }

private:
    // The preview never calls deploy, so it checks the agent key against the table itself, after
    // the deployer has resolved aliases.
    std::string dry_run_line(const McpInstallOptions& options) const {
        const std::string agent = deployer_->agent_alias(options.agent);
        bool known = false;
        for (const McpAgentTarget& target : mcp_agent_targets()) known = known || target.key == agent;
        if (!known) throw command::AppError::unknown_mcp_agent(agent, supported_agent_keys());

        const std::string head = "dry-run: would install ";
        // Starts with the quote that closes the agent name opened in the return statements below.
        const std::string scope = "' (scope: " + scope_word(options) + ")";
        if (!options.stdio) return head + "HTTP MCP server for agent '" + agent + scope + " at " + http_url(options);
        std::string exe = "<unknown>";
        try {
            exe = foundation::text::to_utf8_lossy(current_exe_.path().string());
        } catch (const std::exception&) {
            // The preview shows what it can.
        }
        return head + "stdio MCP server for agent '" + agent + scope + " using exe: " + exe +
               " args: " + quoted_list(options.stdio_argv);
    }

    fs::path install(const McpInstallOptions& options) const {
        // The HTTP server set here is only a placeholder; one of the two branches below replaces
        // it.
        McpDeployRequest request{.agent = deployer_->agent_alias(options.agent),
                                 .project_root = options.project_root,
                                 .name = options.name,
                                 .server = McpHttpServer{},
                                 .global = options.global,
                                 .overwrite = options.overwrite};
        // Headers reach the request only for HTTP, and arguments and environment only for stdio.
        // The executable lookup stays outside the try block, so its own error is not rewrapped as
        // an internal one.
        if (options.stdio) {
            request.server = McpStdioServer{.command = executable_text(),
                                            .args = options.stdio_argv,
                                            .env = unless_empty(options.env)};
        } else {
            request.server = McpHttpServer{.url = http_url(options), .headers = unless_empty(options.headers)};
        }
        try {
            return deployer_->deploy(request);
        } catch (const McpError& failure) {
            throw command::AppError::mcp_install(std::string("failed to install MCP server: ") + failure.what());
        } catch (const std::exception& error) {
            throw command::AppError::mcp_install(std::string("internal error: ") + error.what());
        }
    }

    // Unlike the preview, an install can't go on without this path, since it becomes the command
    // stored for the agent.
    std::string executable_text() const {
        try {
            return foundation::text::to_utf8_lossy(current_exe_.path().string());
        } catch (const std::system_error& error) {
            throw command::AppError::executable_unknown(error.code().message());
        } catch (const std::exception& error) {
            throw command::AppError::executable_unknown(error.what());
        }
    }

    std::string app_name_;
    std::shared_ptr<const McpDeployer> deployer_;
    const foundation::platform::CurrentExe& current_exe_;
};

}  // namespace

// Supplies the fallbacks for options whose spec has no default. The header and env lists are
// parsed whichever transport is chosen, so a bad value in the unused list is still an error.
McpInstallOptions mcp_install_args(const spec::ValidatedArgs& args, const std::string& app_name, const McpDeployer& deployer) {
    McpInstallOptions options;
    options.stdio = args.get_flag("stdio");
    options.agent = command::text_arg(args, "agent").value_or("claude");
    options.scope = command::text_arg(args, "scope").value_or("project");
    options.name = command::text_arg(args, "name").value_or(app_name);
    options.overwrite = args.get_flag("overwrite");
    options.project_root = project_root_of(command::text_arg(args, "project"));
    // Derived from scope, so it must be set after it. Any word other than "global" means project
    // scope.
    options.global = options.scope == "global";
    options.host = command::text_arg(args, "host").value_or("127.0.0.1");
    options.port = command::text_arg(args, "port").value_or("8080");
    options.path = command::text_arg(args, "path").value_or("/mcp");
    options.url = command::text_arg(args, "url");
    options.headers = parse_items(deployer, command::text_list_arg(args, "header"), "header");
    options.stdio_argv = stdio_argv_of(command::text_list_arg(args, "arg"));
    options.env = parse_items(deployer, command::text_list_arg(args, "env"), "env");
    return options;
}

std::shared_ptr<command::CommandHandler> mcp_install_handler(std::string app_name, std::shared_ptr<const McpDeployer> deployer,
                                                             const foundation::platform::CurrentExe& current_exe) {
    return std::make_shared<McpInstallHandler>(std::move(app_name), std::move(deployer), current_exe);
}

}  // namespace plumewise::framework::mcp
