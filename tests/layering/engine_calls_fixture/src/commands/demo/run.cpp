// A command body that plans and applies by itself: two engine calls where one entry belongs.
namespace plumewise::cli::demo {

namespace apply = core::project_apply;

void run_command() {
    const auto plan = apply::plan_change();
    apply::apply_change(plan);
}

}  // namespace plumewise::cli::demo
