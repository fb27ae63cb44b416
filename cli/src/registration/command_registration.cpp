/*
 * Turns a command declaration into an entry of the framework's command table. The command's name
 * and whether it is gated are worked out once, at registration, and kept in the handler. On each
 * run the handler has the factory build a body from the arguments and then passes that body to
 * `run_command_scope`, which applies the gate and runs it.
 */
#include "plumewise/cli/registration/command_registration.hpp"

#include <string>
#include <utility>

#include "plumewise/cli/registration/command_gate.hpp"

namespace plumewise::cli::registration {

namespace {

std::string command_name(const framework::command::CommandPath& path) {
    std::string name;
    // The words are joined by single spaces: {"bundle", "add"} becomes "bundle add".
    for (const std::string& word : path.segments()) name += (name.empty() ? "" : " ") + word;
    return name;
}

// The servers speak their own protocol and are never offered as tools of the MCP server.
bool offered_as_tool(const framework::command::CommandPath& path) {
    const std::vector<std::string>& words = path.segments();
    return !(words.size() == 2 && (words[0] == "server" || words[0] == "mcp") && words[1] == "serve");
}

class ProductCommandHandler final : public framework::command::CommandHandler {
public:
    ProductCommandHandler(std::shared_ptr<const std::string> name, bool gated, BodyFactory make_body,
                          std::shared_ptr<context::CliContext> context)
        : name_(std::move(name)), gated_(gated), make_body_(std::move(make_body)), context_(std::move(context)) {}

    void run(framework::spec::ValidatedArgs args, framework::command::RunContext& invocation) override {
        const CommandBody body = make_body_(args, invocation, context_);
        // The arguments are emptied before the body runs, so a body must hold its own copy of what
        // it needs; a reference into `args` would find nothing there.
        args = {};
        run_command_scope(*name_, gated_, invocation, body);
    }

private:
    std::shared_ptr<const std::string> name_;
    bool gated_;
    BodyFactory make_body_;
    std::shared_ptr<context::CliContext> context_;
};

}  // namespace

void register_command(framework::app::AppBuilder& builder, CommandDeclaration declaration,
                      const std::shared_ptr<context::CliContext>& context) {
    // A reference into `declaration`: it stays usable below because only the factory and the spec
    // are moved out, not the path.
    const framework::command::CommandPath& path = declaration.path;
    auto handler = std::make_shared<ProductCommandHandler>(std::make_shared<const std::string>(command_name(path)),
                                                           is_gated_command(path.segments()),
                                                           std::move(declaration.make_body),
                                                           declaration.uses_service ? context : nullptr);
    builder.command(path, framework::command::CommandEntry{
                              .id = path.segments().back(),
                              .spec = std::make_shared<const framework::spec::CommandSpec>(std::move(declaration.spec)),
                              .handler = std::move(handler),
                              .validator = {},
                              .expose_mcp = offered_as_tool(path),
                          });
}

}  // namespace plumewise::cli::registration
