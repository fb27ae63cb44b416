/*
 * Adds a source to the global skills by passing the request, the service, the hooks and the seams
 * to the core, then prints the result. The core call runs inside source_add_call.
 */
#include "commands/skill/add_global.hpp"

#include "commands/skill/add_output.hpp"
#include "commands/skill/add_source.hpp"
#include "plumewise/cli/context/cli_context.hpp"

namespace plumewise::cli::skill {

void add_to_global(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                   const core::project_apply::GlobalAddSeams& seams) {
    core::service::PlumewiseService& service = *options.context->service(std::nullopt, true);
    const core::project_apply::GlobalAddResult result = source_add_call([&] {
        return core::project_apply::add_source_globally(source_add_request(options, kind), service,
                                                        source_add_hooks(options), seams);
    });
    // The flag chooses only the output here: the core call has already run, with a request built
    // from the same options.
    if (options.lifecycle.dry_run) {
        print_global_add_preview(options, result);
        return;
    }
    print_global_add_applied(options, result, service);
}

}  // namespace plumewise::cli::skill
