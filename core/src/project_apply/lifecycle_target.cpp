/*
 * Builds a lifecycle target whose outcome follows from its list of changes, so the two cannot
 * disagree when it is created.
 */
#include "plumewise/core/project_apply/lifecycle_target.hpp"

#include <utility>

namespace plumewise::core::project_apply {

LifecycleTarget LifecycleTarget::changed_by(std::string id, std::optional<std::string> current_revision,
                                            std::optional<std::string> target_revision,
                                            std::vector<std::string> changes) {
    // The outcome must be settled before `changes` is moved into the target. No changes give
    // `unchanged`; one or more give `changed`.
    std::string outcome = changes.empty() ? "unchanged" : "changed";
    return LifecycleTarget{.id = std::move(id),
                           .outcome = std::move(outcome),
                           .current_revision = std::move(current_revision),
                           .target_revision = std::move(target_revision),
                           .changes = std::move(changes),
                           .retained = {}};
}

}  // namespace plumewise::core::project_apply
