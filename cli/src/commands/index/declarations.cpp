#include "commands/index/declarations.hpp"

#include "commands/common/declaration_parts.hpp"
#include "commands/index/rebuild.hpp"

namespace plumewise::cli::index {

namespace {

using namespace declaration;

// The command's own `--skills-dir` is not declared: the parser refuses a command option that
// shares its long name with a global option, so `--skills-dir` after the command words fills
// the global one, which also names the folder to walk.
framework::spec::CommandSpec rebuild_spec() {
    return framework::spec::CommandSpec{
        .summary = "Reindex the vector index for semantic search",
        .syntax = "index rebuild [OPTIONS]",
        .examples = {"plumewise index rebuild", "plumewise index rebuild --force"},
        .category = "packages",
        .help_order = 10,
        .args = {flag("force", "Force re-indexing of all skills (ignore existing hashes)"),
                 flag("progress", "Show progress bars and processing details"),
                 flag("no-progress", "Suppress progress output, show only final summary")},
    };
}

}  // namespace

void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context) {
    register_commands(builder,
                      {registration::CommandDeclaration{.path = framework::command::CommandPath::of({"index", "rebuild"}),
                                                        .spec = rebuild_spec(),
                                                        .uses_service = true,
                                                        .make_body = bind_body(read_index_rebuild_options, index_rebuild_command)}},
                      context);
}

}  // namespace plumewise::cli::index

