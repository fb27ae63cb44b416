/*
 * Walks from the requested roots through the dependencies of each installed skill until each id
 * has one selection that fits all its parents. Roots are installed first, some of them side by
 * side; dependencies then leave a queue one id at a time, with the waiting requests for that id
 * merged into one origin. If a later parent rules out a version already selected, the narrowed
 * origin is kept as a pin and the walk starts again from the roots. A locked graph, when given,
 * adds its own origins and is compared with what was installed.
 */
#include "plumewise/core/resolution/dependency_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <optional>
#include <set>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/origin_labels.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/runtime/parallel_indices.hpp"
#include "plumewise/foundation/containers/sort_unique.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::resolution {

namespace {

using IdList = std::vector<std::string>;

[[noreturn]] void refuse(std::string message) { throw ServiceError::validation(std::move(message)); }

std::string joined(const IdList& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string chain_text(const IdList& chain) { return joined(chain, " -> "); }

bool contains(const IdList& ids, const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

IdList dependency_ids(const std::vector<placement::DependencyRequest>& dependencies) {
    IdList ids;
    for (const placement::DependencyRequest& dependency : dependencies) ids.push_back(dependency.skill_id);
    return ids;
}

/// The path down to `parent`'s children: the path, then the parent unless the path already ends
/// with it.
IdList path_through(IdList path, const std::string& parent) {
    // Path {a} with parent b gives {a, b}; path {a, b} with parent b stays as it is.
    if (path.empty() || path.back() != parent) path.push_back(parent);
    return path;
}

/// The declared dependencies sorted by id, once none of them closes a cycle through the path and
/// the depth limit leaves room for them.
std::vector<placement::DependencyRequest> check_children(std::vector<placement::DependencyRequest> dependencies, const std::string& parent,
                                              const IdList& path, std::uint32_t depth, std::uint32_t limit) {
    // Sorting fixes the order in which children are queued and the error that is met first,
    // whatever order the manifest lists them in.
    std::stable_sort(dependencies.begin(), dependencies.end(),
                     [](const placement::DependencyRequest& a, const placement::DependencyRequest& b) { return a.skill_id < b.skill_id; });
    const IdList through = path_through(path, parent);
    for (const placement::DependencyRequest& dependency : dependencies) {
        IdList chain = through;
        chain.push_back(dependency.skill_id);
        // The parent is compared separately because the path need not contain it: for a root the
        // path is empty, and a root that depends on itself must still be caught.
        if (dependency.skill_id == parent || contains(path, dependency.skill_id)) {
            refuse("circular dependency detected: " + chain_text(chain));
        }
        // With limit 2, a root at depth 0 may have children (1 < 2), but a child at depth 1 may
        // not (2 >= 2). A skill without dependencies never gets here, so it passes at the last
        // level. The sum is done in 64 bits so that the largest depth does not wrap to 0.
        if (std::uint64_t{depth} + 1 >= limit) {
            refuse(fmt::format("dependency depth limit {} leaves required dependency unresolved: {}", limit,
                               chain_text(chain)));
        }
    }
    return dependencies;
}

bool same_local_folder(const model::Origin& a, const model::Origin& b) {
    return a.kind() == model::Origin::Kind::Local && b.kind() == model::Origin::Kind::Local && model::origins_equivalent(a, b, "");
}

/// The one origin that satisfies every constraint: a shared origin, or the repository skill they
/// all name, under every one of their version requirements.
model::Origin merge_dependency_constraints(const std::string& id, const std::vector<model::Origin>& constraints) {
    if (constraints.empty()) refuse(fmt::format("dependency '{}' has no origin", id));
    const model::Origin& first = constraints.front();
    // Equal origins need no merging, so this is the way through for the kinds that cannot be
    // narrowed. A single constraint also ends here and comes back untouched. Past this point only
    // repository origins can be combined.
    if (std::all_of(constraints.begin(), constraints.end(),
                    [&](const model::Origin& other) { return other == first || same_local_folder(first, other); })) {
        return first;
    }

    std::vector<const model::RepositoryOrigin*> repositories;
    for (const model::Origin& constraint : constraints) {
        const auto* repository = constraint.get_if<model::RepositoryOrigin>();
        if (repository == nullptr) refuse(fmt::format("dependency '{}' is required from incompatible origins", id));
        repositories.push_back(repository);
    }
    const model::RepositoryOrigin& named = *repositories.front();
    IdList requirements;
    for (const model::RepositoryOrigin* repository : repositories) {
        // Requirements can be combined only for the same skill in the same repository, so the
        // first origin sets what the others must name.
        if (repository->repo != named.repo || repository->skill != named.skill) {
            refuse(fmt::format("dependency '{}' is required from incompatible repositories", id));
        }
        // Collected comparator by comparator: a requirement merged before (a pin) then adds
        // nothing new, so a pin that cannot narrow any further compares equal and ends the run.
        if (!repository->version) continue;
        for (const foundation::semver::Comparator& comparator : repository->version->comparators) {
            requirements.push_back(comparator.to_string());
        }
    }

    model::RepositoryOrigin merged{named.repo, named.skill, std::nullopt};
    // The requirements "^1.2" and "<1.5" become "<1.5, ^1.2" whichever parent came first. Sorting
    // and dropping repeats gives equal sets the same text, which the pin comparison in
    // join_selection depends on.
    requirements = foundation::containers::sorted_unique(std::move(requirements));
    if (!requirements.empty()) {
        merged.version = with_context(fmt::format("dependency '{}' has incompatible version requirements: ", id),
                                      [&] { return model::parse_version_requirement(joined(requirements, ", ")); });
    }
    return merged;
}

// The locked version is passed along with the locked origin, so a parent's version constraint is
// judged by the version that the lock resolved.
void check_locked_selection(const std::string& id, const model::Origin& requested, const LockedNode& node) {
    if (!model::origins_equivalent(node.origin, requested, node.resolved.version)) {
        refuse(fmt::format("locked selection for '{}' does not satisfy its parent's declared origin or version "
                           "constraint",
                           id));
    }
}

/// Why `version` does not fit the requirement of a merged repository origin; none when it fits or
/// the origin sets no requirement.
std::optional<std::string> resolved_version_refusal(const std::string& id, const model::Origin& merged,
                                                    const std::string& version) {
    const auto* repository = merged.get_if<model::RepositoryOrigin>();
    if (repository == nullptr || !repository->version) return std::nullopt;
    // A version that cannot be parsed becomes a refusal text instead of an exception, so
    // join_selection handles it like a version that does not fit.
    try {
        if (repository->version->matches(foundation::semver::Version::parse(version))) return std::nullopt;
    } catch (const foundation::semver::SemverError& error) {
        return fmt::format("resolved version '{}' for '{}' is invalid: {}", version, id, error.what());
    }
    return fmt::format("resolved version '{}' for '{}' does not satisfy every parent constraint", version, id);
}

void verify_locked_dependency_graph(const placement::InstalledSkill& installed, const LockedNode* node) {
    // Null means that there is no locked graph or that this id is not in it, so there is nothing
    // to compare.
    if (node == nullptr) return;
    // Both lists are compared as sets: order and repeated ids make no difference, but one id more
    // or less on either side is refused.
    if (foundation::containers::sorted_unique(dependency_ids(installed.dependencies)) != foundation::containers::sorted_unique(node->dependencies)) {
        refuse(fmt::format("locked dependency graph for '{}' differs from its verified manifest", installed.skill_id));
    }
}

/// A depth-first search over the selected skills' dependency lists that refuses the first cycle.
class CycleSearch {
public:
    // Keeps pointers into the dependency lists, so the selected skills must outlive the search and
    // stay unchanged during it.
    explicit CycleSearch(const std::vector<SelectedSkill>& selected) {
        for (const SelectedSkill& skill : selected) dependencies_.emplace(skill.skill_id(), &skill.dependencies);
    }

    // An id is unseen, on the stack or finished. For a -> b -> c -> b the stack is {a, b, c} when
    // b comes up again, and the chain is cut to start at b: "b -> c -> b".
    void visit(const std::string& id) {
        // A finished id has no cycle below it, so a dependency shared by many skills is expanded
        // once.
        if (finished_.count(id) > 0) return;
        if (on_stack_.count(id) > 0) {
            IdList chain(std::find(stack_.begin(), stack_.end(), id), stack_.end());
            chain.push_back(id);
            refuse("circular dependency detected: " + chain_text(chain));
        }
        const auto found = dependencies_.find(id);
        if (found == dependencies_.end()) return;  // not selected
        on_stack_.insert(id);
        stack_.push_back(id);
        for (const std::string& dependency : *found->second) visit(dependency);
        // The id leaves the stack only after its dependencies are done. Meeting it again later
        // through another parent is then sharing, not a cycle.
        stack_.pop_back();
        on_stack_.erase(id);
        finished_.insert(id);
    }

private:
    std::map<std::string, const IdList*> dependencies_;
    std::set<std::string> finished_;
    std::set<std::string> on_stack_;
    IdList stack_;
};

// Needed besides the path checks, which follow only the first request for an id. If root a needs b
// and c, and b and c need each other, both are first reached straight from a. Their later requests
// merely join the existing selections, so the loop shows up only in the finished lists.
void find_dependency_cycle(const std::vector<SelectedSkill>& selected) {
    CycleSearch search(selected);
    for (const SelectedSkill& skill : selected) search.visit(skill.skill_id());
}

struct RootFailure {
    std::string label;
    ServiceError error;
};

/// One failed root's own error; for several, one report that names each of them.
ServiceError format_unresolved_summary(const std::vector<RootFailure>& failures, std::size_t root_count) {
    // A single failure keeps its own error, kind included. Several become one validation error,
    // with a first line such as "2 of 5 skills could not be resolved:".
    if (failures.size() == 1) return failures.front().error;
    std::string text = fmt::format("{} of {} skills could not be resolved:", failures.size(), root_count);
    for (const RootFailure& failure : failures) text += fmt::format("\n  - {}: {}", failure.label, failure.error.what());
    return ServiceError::validation(std::move(text));
}

// A root may come without an id, and a failed install supplies none, so the origin stands in for
// it.
std::string root_label(const ResolutionRoot& root) { return root.skill_id ? *root.skill_id : debug_string(root.origin); }

SelectedSkill selected_skill(placement::InstalledSkill installed, model::Origin origin, std::vector<std::string> groups,
                             IdList required_by, std::uint32_t depth) {
    // The ids are copied out before the installed skill is moved into the result.
    IdList dependencies = dependency_ids(installed.dependencies);
    std::sort(dependencies.begin(), dependencies.end());
    return SelectedSkill{std::move(installed), std::move(origin), std::move(groups), std::move(dependencies),
                         std::move(required_by), depth};
}

/// A dependency waiting to be selected.
struct QueuedDependency {
    placement::DependencyRequest request;
    std::string parent;
    IdList path;  ///< from the root down to the parent
    std::uint32_t depth = 0;
};

/// The first queued dependency together with every other request for the same id.
struct GatheredDependency {
    // The first request supplies the groups, path and depth for the whole gathering; later ones
    // add only their origin and parent.
    QueuedDependency first;
    std::vector<model::Origin> constraints;
    IdList parents;
};

/// What one walk from the roots has selected so far, and what it still has to visit.
class Walk {
public:
    ResolutionOutcome outcome;

    // Hands out a position instead of a pointer to the skill, since a later push_back may move the
    // elements of the vector. Null means that the id is not selected.
    const std::size_t* selection_of(const std::string& id) const {
        const auto found = index_.find(id);
        return found == index_.end() ? nullptr : &found->second;
    }

    // The size before the push is the position of the new skill, so the index is written first.
    // The id must not be selected yet: emplace would keep the old position while the vector still
    // grew.
    void select(const std::string& id, SelectedSkill skill) {
        index_.emplace(id, outcome.selected.size());
        outcome.selected.push_back(std::move(skill));
    }

    // The depth given is that of the children. They join the end of the queue, so requests at
    // depth 1 are taken before those at depth 2, and the first waiting request for an id is at its
    // least depth.
    void enqueue_children(const std::vector<placement::DependencyRequest>& sorted, const std::string& parent, const IdList& path,
                          std::uint32_t depth) {
        const IdList through = path_through(path, parent);
        for (const placement::DependencyRequest& dependency : sorted) queue_.push_back({dependency, parent, through, depth});
    }

    bool done() const { return queue_.empty(); }
    /// The skills selected so far, and the dependency requests still waiting.
    std::size_t selected_count() const { return outcome.selected.size(); }
    std::size_t queued() const { return queue_.size(); }

    /// Takes the first queued dependency and every later request for the same id, keeping the
    /// order of the rest.
    GatheredDependency take_next() {
        // The queue must not be empty, which walk() checks through done(). From x (parent a), y
        // (parent a), x (parent b) this takes x with parents {a, b} and leaves y.
        GatheredDependency next{std::move(queue_.front()), {}, {}};
        queue_.pop_front();
        next.constraints.push_back(next.first.request.origin);
        next.parents.push_back(next.first.parent);
        std::deque<QueuedDependency> rest;
        for (QueuedDependency& queued : queue_) {
            if (queued.request.skill_id == next.first.request.skill_id) {
                next.constraints.push_back(std::move(queued.request.origin));
                next.parents.push_back(std::move(queued.parent));
            } else {
                rest.push_back(std::move(queued));
            }
        }
        queue_ = std::move(rest);
        return next;
    }

private:
    std::map<std::string, std::size_t> index_;
    std::deque<QueuedDependency> queue_;
};

/// One resolution run: the walk from the roots, started over whenever a pin changes. Pins and
/// the refresh bookkeeping outlive the restarts.
class ResolutionRun {
public:
    ResolutionRun(SkillInstaller& installer, const LockedFacts& locked_facts, const LockedGraph* locked_graph,
                  std::uint32_t depth_limit, bool offline, bool locked, bool exactly_locked)
        : installer_(installer),
          locked_facts_(locked_facts),
          locked_graph_(locked_graph),
          depth_limit_(depth_limit),
          offline_(offline),
          locked_(locked),
          exactly_locked_(exactly_locked) {}

    ResolutionOutcome run(const std::vector<ResolutionRoot>& roots) {
        // Roots are at depth 0 and use up the first level, so a limit of 1 admits roots without
        // dependencies and 0 admits nothing.
        if (depth_limit_ == 0) refuse("dependency depth must include at least the root level");
        std::optional<ResolutionOutcome> outcome = walk(roots);
        while (!outcome) outcome = walk(roots);  // a pin changed: start again from the roots
        // Runs on the last walk only; the selections of abandoned walks are gone by then.
        find_dependency_cycle(outcome->selected);
        // The bookkeeping spans all walks, so this also names repositories that were refreshed in
        // a walk that was later dropped.
        outcome->refreshed_repositories.assign(bookkeeping_.refreshed.begin(), bookkeeping_.refreshed.end());
        return std::move(*outcome);
    }

private:
    /// The outcome of one walk; none when it learned a new pin and must start again.
    std::optional<ResolutionOutcome> walk(const std::vector<ResolutionRoot>& roots) {
        // Each walk starts with an empty selection and queue. What it inherits from earlier ones
        // is in pins_ and bookkeeping_.
        Walk walk;
        select_roots(roots, walk);
        while (!walk.done()) {
            if (!select_dependency(walk.take_next(), walk)) return std::nullopt;
        }
        return std::move(walk.outcome);
    }

    void select_roots(const std::vector<ResolutionRoot>& roots, Walk& walk) {
        // All attempts are finished before the first is looked at. They are then judged in root
        // order, so the error reported does not depend on which thread finished first.
        std::vector<RootAttempt> attempts = install_roots(roots);
        std::vector<RootFailure> failures;
        // Every root is selected, so the selection grows past them only by dependencies.
        walk.outcome.selected.reserve(roots.size());
        walk.outcome.root_ids.reserve(roots.size());
        for (std::size_t index = 0; index < roots.size(); ++index) {
            const ResolutionRoot& root = roots[index];
            RootAttempt& attempt = attempts[index];
            // What a loop over the roots would have met first at this root wins.
            if (attempt.other_failure) std::rethrow_exception(attempt.other_failure);
            if (attempt.failure) {
                failures.push_back({root_label(root), *attempt.failure});
                continue;
            }
            std::optional<placement::InstalledSkill>& installed = attempt.installed;
            const std::string id = installed->skill_id;
            // Two roots that yield the same id are refused even if their origins are equal, unlike
            // dependencies, whose requests are merged.
            if (const std::size_t* first = walk.selection_of(id)) {
                refuse(fmt::format("skill '{}' was selected more than once, from {} and from {}", id,
                                   manifest::origin_location_text(walk.outcome.selected[*first].origin),
                                   manifest::origin_location_text(root.origin)));
            }
            verify_locked_dependency_graph(*installed, locked_node(id));
            const auto children = check_children(installed->dependencies, id, {}, 0, depth_limit_);
            // A root has no path above it, so its children are queued with the path {id} and depth
            // 1.
            walk.enqueue_children(children, id, {}, 1);
            walk.outcome.root_ids.push_back(id);
            // Comes last because it moves the installed skill away, after its dependencies have
            // been checked and queued.
            walk.select(id, selected_skill(std::move(*installed), root.origin, root.groups, {}, 0));
        }
        // Thrown after the loop so that the report covers each root that failed with a service
        // error. A refusal inside the loop, such as a repeated id, ends it earlier and takes the
        // place of this report.
        if (!failures.empty()) throw format_unresolved_summary(failures, roots.size());
    }

    /// One root's install: the skill, or how it failed.
    struct RootAttempt {
        // After attempt() exactly one of the three is set, which lets select_roots use the skill
        // once both failures are ruled out.
        std::optional<placement::InstalledSkill> installed;
        std::optional<ServiceError> failure;
        std::exception_ptr other_failure;
    };

    template <typename Install>
    static void attempt(RootAttempt& into, Install install_root) {
        // Everything is caught because this may run on a helper thread, and the outcome has to
        // wait for its turn in root order. The cancellation check is inside the try, so a stop is
        // recorded in the same way.
        try {
            foundation::process::stop_if_run_cancelled();
            into.installed = install_root();
        } catch (const ServiceError& error) {
            into.failure = error;
        } catch (...) {
            into.other_failure = std::current_exception();
        }
    }

    // The position is left out when the installer is merely asked whether a root can be installed
    // side by side.
    install::InstallRequest root_request(const ResolutionRoot& root, install::FetchPosition position = {}) {
        return {.origin = root.origin,
                .groups = root.groups,
                .skill_id = root.skill_id,
                .locked_facts = root.locked,
                .service = installer_.service(),
                .offline = offline_,
                .locked = locked_,
                .exactly_locked = exactly_locked_,
                .new_source = root.new_source,
                .position = position};
    }

    /// Every root's attempt, by root: the roots the installer lets run side by side are
    /// installed together on helper threads, then the others one after another.
    std::vector<RootAttempt> install_roots(const std::vector<ResolutionRoot>& roots) {
        // Sized up front so that each helper writes to its own element and the vector never grows
        // under them; this is why no lock is needed.
        std::vector<RootAttempt> attempts(roots.size());
        std::vector<std::size_t> side_by_side;
        for (std::size_t index = 0; index < roots.size(); ++index) {
            // The indices are collected in ascending order, which the second loop below needs.
            if (installer_.installs_side_by_side(root_request(roots[index]))) side_by_side.push_back(index);
        }
        runtime::run_indices_in_parallel(side_by_side.size(), runtime::parallel_helper_count(), [&](std::size_t turn) {
            const ResolutionRoot& root = roots[side_by_side[turn]];
            // Positions count from 1 over all roots, not just the parallel ones: index 2 of 5
            // roots is shown as 3 of 5.
            const install::FetchPosition position{side_by_side[turn] + 1, roots.size()};
            // Calls the installer directly and not install(), so helpers do not refresh repository
            // versions and bookkeeping_ is touched only by the thread that runs the walk.
            attempt(attempts[side_by_side[turn]], [&] { return installer_.install_skill(root_request(root, position)); });
        });
        for (std::size_t index = 0, next = 0; index < roots.size(); ++index) {
            // Steps through both lists together. With four roots and side_by_side {0, 2}, indices
            // 0 and 2 are skipped and 1 and 3 are installed here.
            if (next < side_by_side.size() && side_by_side[next] == index) {
                ++next;
                continue;
            }
            const ResolutionRoot& root = roots[index];
            attempt(attempts[index], [&] { return install(root_request(root, {index + 1, roots.size()})); });
        }
        return attempts;
    }

    /// Selects one dependency, or adds its parents to the skill already selected under its id.
    /// False when that selection fails a new constraint and the walk must start again.
    bool select_dependency(GatheredDependency next, Walk& walk) {
        const std::string id = next.first.request.skill_id;
        std::vector<std::string> groups = next.first.request.groups;
        // Each parent's constraint is first checked against the lock by itself, so a conflict is
        // reported as a lock problem. The locked origin then joins the constraints, and the locked
        // groups replace those of the request.
        if (const LockedNode* node = locked_node(id)) {
            for (const model::Origin& constraint : next.constraints) check_locked_selection(id, constraint, *node);
            next.constraints.push_back(node->origin);
            groups = node->groups;
        }
        // A pin from an earlier walk joins at the first merge, so the skill is installed under the
        // narrowed origin before the parent that forced it is reached again.
        if (const auto pin = pins_.find(id); pin != pins_.end()) next.constraints.push_back(pin->second);
        model::Origin merged = merge_dependency_constraints(id, next.constraints);
        if (contains(next.first.path, id)) {
            IdList chain = next.first.path;
            chain.push_back(id);
            refuse("circular dependency detected: " + chain_text(chain));
        }

        // An id that is already selected is not installed again, and its children were queued when
        // it was first selected.
        if (const std::size_t* position = walk.selection_of(id)) {
            return join_selection(walk.outcome.selected[*position], merged, next.parents);
        }

        const auto facts = locked_facts_.find(id);
        // The position counts this skill after those already selected, and the total adds the
        // requests still waiting: 3 selected and 2 queued give 4 of 6. The total can change as
        // children are queued or requests for one id are gathered.
        placement::InstalledSkill installed =
            install({.origin = merged,
                     .groups = groups,
                     .skill_id = id,
                     .locked_facts = facts == locked_facts_.end() ? std::nullopt : std::optional(facts->second),
                     .service = installer_.service(),
                     .offline = offline_,
                     .locked = locked_,
                     .exactly_locked = exactly_locked_,
                     .position = install::FetchPosition{walk.selected_count() + 1, walk.selected_count() + 1 + walk.queued()}});
        verify_locked_dependency_graph(installed, locked_node(id));
        // The children are checked along the path and depth of the first request, the one nearest
        // to the roots.
        const auto children = check_children(installed.dependencies, id, next.first.path, next.first.depth, depth_limit_);
        walk.enqueue_children(children, id, next.first.path, next.first.depth + 1);
        walk.select(id, selected_skill(std::move(installed), std::move(merged), std::move(groups),
                                       std::move(next.parents), next.first.depth));
        return true;
    }

    /// Narrows the selected skill's origin by the new constraint when its version still fits;
    /// otherwise pins the narrowed origin for the next walk (false), or refuses when following the
    /// lock or when that pin is already in place.
    bool join_selection(SelectedSkill& selected, const model::Origin& merged, const IdList& parents) {
        const std::string& id = selected.skill_id();
        // Suppose 1.8.0 was selected under "^1.0" and a new parent asks for "<1.5". The merge
        // gives "<1.5, ^1.0", which 1.8.0 does not meet, so that origin becomes a pin and the next
        // walk installs under it from the start.
        model::Origin narrowed = merge_dependency_constraints(id, {selected.origin, merged});
        if (const auto refusal = resolved_version_refusal(id, narrowed, selected.resolved().version)) {
            // When following the lock, a restart could not choose another version, so the misfit
            // is final.
            if (locked_) refuse(*refusal);
            const auto [pin, added] = pins_.try_emplace(id, narrowed);
            if (!added) {
                // The same pin was already in force and still led to a version that does not fit,
                // so another walk would only repeat it. A different origin replaces the pin and
                // earns a new walk.
                if (pin->second == narrowed) {
                    refuse(fmt::format("dependency '{}' could not be resolved to satisfy every parent constraint", id));
                }
                pin->second = std::move(narrowed);
            }
            return false;
        }
        // The narrowed origin is stored even though the version stays, so that the next parent is
        // merged with all the constraints accepted so far.
        selected.origin = std::move(narrowed);
        selected.required_by.insert(selected.required_by.end(), parents.begin(), parents.end());
        return true;
    }

    placement::InstalledSkill install(const install::InstallRequest& request) {
        // Versions are refreshed ahead of the install so that it can choose among current ones.
        // Offline and locked runs skip this.
        if (!offline_ && !locked_) installer_.refresh_repository_versions(request, bookkeeping_);
        return installer_.install_skill(request);
    }

    const LockedNode* locked_node(const std::string& id) const {
        if (locked_graph_ == nullptr) return nullptr;
        const auto found = locked_graph_->find(id);
        return found == locked_graph_->end() ? nullptr : &found->second;
    }

    // The installer and the lock data are held by reference or pointer, so the caller must keep
    // them alive for the whole run.
    SkillInstaller& installer_;
    const LockedFacts& locked_facts_;
    const LockedGraph* locked_graph_;
    std::uint32_t depth_limit_;
    bool offline_;
    bool locked_;
    bool exactly_locked_;
    // The narrowed origin for each id whose first selection turned out too wide. Entries are added
    // or replaced but not removed during a run.
    std::map<std::string, model::Origin> pins_;
    install::RefreshBookkeeping bookkeeping_;
};

}  // namespace

ResolutionOutcome resolve_dependencies(const std::vector<ResolutionRoot>& roots, SkillInstaller& installer,
                                       const LockedFacts& locked_facts, const LockedGraph* locked_graph,
                                       std::uint32_t depth_limit, bool offline, bool locked, bool exactly_locked) {
    // Each call makes its own run, so pins and refresh bookkeeping do not carry over to the next
    // resolution.
    return ResolutionRun(installer, locked_facts, locked_graph, depth_limit, offline, locked, exactly_locked).run(roots);
}

}  // namespace plumewise::core::resolution
