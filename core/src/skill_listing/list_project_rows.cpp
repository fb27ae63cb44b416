/*
 * Builds the rows of a project's skill listing from the manifest, the lock and the installed
 * skills. All identifiers are merged into one sorted list, and each is joined with its sources and
 * its folder, while a side task works out from lock and manifest which roots need each skill. The
 * folders to hash then go to the digests in one batch. Last, each row gets its flags and owners
 * before its state is decided, because the decision reads them from the row. Much of the data is
 * held as views and pointers into the inputs, which must stay unchanged until the rows are built.
 */
#include <algorithm>

#include "skill_listing/list_row_parts.hpp"
#include "plumewise/core/lock/dependency_view.hpp"
#include "plumewise/core/lock/root_closure.hpp"
#include "plumewise/core/manifest/origin_labels.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/core/model/recorded_digest.hpp"
#include "plumewise/core/runtime/aside_task.hpp"

namespace plumewise::core::skill_listing {

namespace {

namespace fs = std::filesystem;
using core::resolution::ProjectDependency;
using core::lock::ProjectLockedBundleMember;
using core::lock::ProjectLockedPersonalOverride;
using core::lock::ProjectLockedSkillEntry;
using State = ReconciliationState;
using RootOwners = std::map<std::string, std::vector<std::string>, std::less<>>;

// What manifest, lock and skills folder hold of one identifier.
struct Sources {
    const ProjectDependency* declared = nullptr;       // M
    const ProjectLockedSkillEntry* locked = nullptr;   // W
    const core::model::SkillDefinition* installed = nullptr;  // I
    // Runs parallel to bundles: the entries at the same index come from the same bundle.
    std::vector<const ProjectLockedBundleMember*> members;  // B
    std::vector<std::string> bundles;  // the bundles that list the skill, in lock order
    const ProjectLockedPersonalOverride* personal = nullptr;  // O
};

// The first record of each identifier, found by a binary search of one sorted list rather than
// in a tree of a node each.
template <typename Value>
class FirstById {
public:
    // Stores views and pointers into the records, so `records` must outlive the index and must not
    // be reallocated, and `id` has to return a view into the record itself.
    template <typename Records, typename Id>
    FirstById(const Records& records, const Id& id) {
        entries_.reserve(records.size());
        for (const Value& record : records) entries_.emplace_back(id(record), &record);
        // The records come sorted as a rule; a stable sort keeps the first of an id first.
        if (!std::is_sorted(entries_.begin(), entries_.end(), by_id)) {
            // Records b1, a, b2, with b used twice, become a, b1, b2, and a search for b ends at
            // b1.
            std::stable_sort(entries_.begin(), entries_.end(), by_id);
        }
    }

    const Value* find(std::string_view id) const {
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), id,
                                            [](const Entry& entry, std::string_view wanted) { return entry.first < wanted; });
        // lower_bound stops at the first identifier not below the wanted one, which may be a
        // greater one; the equality test turns that into a miss.
        return found != entries_.end() && found->first == id ? found->second : nullptr;
    }

private:
    using Entry = std::pair<std::string_view, const Value*>;
    // Compares identifiers only, so that records of the same one count as equal and the stable
    // sort keeps their order.
    static bool by_id(const Entry& a, const Entry& b) { return a.first < b.first; }

    std::vector<Entry> entries_;
};

// The inputs keyed by identifier, so that each row finds its sources without scanning them.
class SourceIndex {
public:
    // The lambdas spell out std::string_view as their result because a deduced type would return a
    // std::string by value, and the stored view would then point into a destroyed temporary.
    SourceIndex(const ProjectListInputs& inputs, const ListContext& context)
        : context_(context),
          declared_(inputs.dependencies,
                    [](const ProjectDependency& dependency) -> std::string_view { return dependency.request.skill_id; }),
          locked_(inputs.lock->skills, [](const ProjectLockedSkillEntry& entry) -> std::string_view { return entry.id; }),
          personal_(inputs.lock->overrides,
                    [](const ProjectLockedPersonalOverride& personal) -> std::string_view { return personal.id; }) {
        for (const core::lock::ProjectLockedBundleEntry& bundle : inputs.lock->bundles) {
            for (const ProjectLockedBundleMember& member : bundle.members) members_[member.id].emplace_back(&bundle, &member);
        }
    }

    // Absent sources stay null or empty. A skill that several bundles list gets all of their
    // members, since their digests are later compared with each other.
    Sources of(std::string_view id) const {
        Sources sources;
        sources.declared = declared_.find(id);
        sources.locked = locked_.find(id);
        if (const auto installed = context_.installed.find(id); installed != context_.installed.end()) {
            sources.installed = installed->second;
        }
        if (const auto members = members_.find(id); members != members_.end()) {
            for (const auto& [bundle, member] : members->second) {
                sources.members.push_back(member);
                sources.bundles.push_back(bundle->id);
            }
        }
        sources.personal = personal_.find(id);
        return sources;
    }

private:
    const ListContext& context_;
    FirstById<ProjectDependency> declared_;
    FirstById<ProjectLockedSkillEntry> locked_;
    FirstById<ProjectLockedPersonalOverride> personal_;
    std::map<std::string_view,
             std::vector<std::pair<const core::lock::ProjectLockedBundleEntry*, const ProjectLockedBundleMember*>>>
        members_;  // in lock order
};

// Every identifier once, in byte order, viewing the inputs. Each source comes sorted as a rule,
// so each is merged into those before it rather than all sorted at once.
std::vector<std::string_view> identifiers(const ProjectListInputs& inputs, const ListContext& context) {
    std::vector<std::string_view> ids;
    ids.reserve(inputs.manifest_ids.size() + inputs.lock->skills.size() + context.installed.size());
    // Expects everything before `start` to be sorted already, sorts the part after it if needed
    // and merges the two. With a, c in place and b, c appended, the result is a, b, c, c. It takes
    // an index, as appending may reallocate and invalidate iterators.
    const auto merge_from = [&](std::size_t start) {
        const auto run = ids.begin() + static_cast<std::ptrdiff_t>(start);
        if (!std::is_sorted(run, ids.end())) std::sort(run, ids.end());
        std::inplace_merge(ids.begin(), run, ids.end());
    };
    ids.assign(inputs.manifest_ids.begin(), inputs.manifest_ids.end());
    merge_from(0);
    std::size_t start = ids.size();
    for (const ProjectLockedSkillEntry& entry : inputs.lock->skills) ids.push_back(entry.id);
    merge_from(start);
    start = ids.size();
    for (const auto& [id, skill] : context.installed) ids.push_back(id);
    merge_from(start);
    // Bundle members and overrides form one appended run, which merge_from sorts as a whole.
    start = ids.size();
    for (const core::lock::ProjectLockedBundleEntry& bundle : inputs.lock->bundles) {
        for (const ProjectLockedBundleMember& member : bundle.members) ids.push_back(member.id);
    }
    for (const ProjectLockedPersonalOverride& personal : inputs.lock->overrides) ids.push_back(personal.id);
    merge_from(start);
    // unique drops only neighbouring repeats, so it has to follow the last merge.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Joins the roots that need the skill, one "bundle:" label for each listing bundle and the
// override's label. Sorting brings repeats together, so a bundle that lists the skill twice is
// named once.
std::vector<std::string> owners_of(std::string_view id, const Sources& sources, const RootOwners& roots) {
    std::vector<std::string> owners;
    if (const auto found = roots.find(id); found != roots.end()) owners = found->second;
    for (const std::string& bundle : sources.bundles) owners.push_back("bundle:" + bundle);
    if (sources.personal) owners.emplace_back("personal-override");
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

// Roots appear under their plain identifiers and can be filtered. A bundle or a personal override
// selects the skill regardless: owners app and bundle:x count as selected even when app is not.
// Without owners nothing is selected.
bool is_selected(const std::vector<std::string>& owners, const std::set<std::string, std::less<>>& selected_roots) {
    return std::any_of(owners.begin(), owners.end(), [&](const std::string& owner) {
        return selected_roots.contains(owner) || owner.starts_with("bundle:") || owner == "personal-override";
    });
}

std::optional<std::string> desired_constraint(const ProjectDependency* declared) {
    if (!declared) return std::nullopt;
    const core::model::Origin& origin = declared->request.origin;
    // A repository origin shows its version constraint, or "latest" when it has none; other
    // origins show the label of their kind.
    if (const auto* repository = origin.get_if<core::model::RepositoryOrigin>()) {
        return repository->version ? repository->version->to_string() : "latest";
    }
    return std::string(core::manifest::origin_kind_label(origin));
}

// Decides a row's state; the rules apply in the order the listing promises.
class ProjectReconciliation {
public:
    // Holds references only, so all arguments must outlive it. The row's owners, installed,
    // extraneous and mutable_content must be final before decide() is called.
    ProjectReconciliation(const Sources& sources, const ListRow& row, const std::string& folder, const fs::path& project_root,
                          core::model::FolderDigests& digests)
        : sources_(sources), row_(row), folder_(folder), project_root_(project_root), digests_(digests) {}

    // The first matching rule wins. A skill declared but not locked is MissingLock even when it is
    // not installed either, and one both declared and locked is judged by its lock entry even when
    // a bundle lists it too.
    State decide(bool selected) const {
        if (!selected) {
            // Having owners, none of them selected, means that the filter left the skill out; one
            // without owners is still checked.
            if (!row_.owners.empty()) return State::Excluded;
            return sources_.locked && sources_.declared ? origin_check() : unowned_check();
        }
        if (sources_.declared && !sources_.locked) return State::MissingLock;
        if (!row_.installed) return State::MissingContent;
        if (sources_.locked && sources_.declared) return origin_check();
        // Reached, for example, by a locked dependency of a selected root that the manifest does
        // not declare: with version 1.2 locked and 1.3 installed it becomes RevisionMismatch.
        if (sources_.members.empty() && !sources_.personal) return unowned_check();
        return owned_content_check();
    }

private:
    // Goes from intent to version to content, so a changed declaration is reported before any
    // folder is hashed. The null test is needed because decide() comes here for unselected skills
    // before looking at whether they are installed.
    State origin_check() const {
        if (!declared_as_locked()) return State::IntentMismatch;
        if (sources_.installed && sources_.installed->version != sources_.locked->resolved.version) {
            return State::RevisionMismatch;
        }
        return integrity();
    }

    // Only a relative local path of the lock needs a normalised copy to compare.
    bool declared_as_locked() const {
        const core::model::Origin& locked = sources_.locked->origin;
        const auto* local = locked.get_if<core::model::LocalOrigin>();
        if (local == nullptr || local->path.is_absolute()) return sources_.declared->request.origin == locked;
        return sources_.declared->request.origin == core::model::normalize_local_origin_path(locked, project_root_);
    }

    State unowned_check() const {
        if (sources_.locked && sources_.installed) {
            if (sources_.installed->version != sources_.locked->resolved.version) return State::RevisionMismatch;
            return integrity();
        }
        // Without a lock entry or an installed copy there is nothing to compare, so the extraneous
        // flag alone decides.
        return row_.extraneous ? State::Extraneous : State::Ok;
    }

    // A personal override's digest replaces the bundles' digests.
    State owned_content_check() const {
        // decide() comes here only with a member or an override present, so the list is not empty.
        // Bundles whose digests conflict give OwnershipConflict before the folder is looked at.
        std::vector<std::string> expected;
        if (sources_.personal) {
            expected.push_back(sources_.personal->digest);
        } else {
            for (const ProjectLockedBundleMember* member : sources_.members) expected.push_back(member->digest);
        }
        if (core::model::has_conflicting_digests(expected)) return State::OwnershipConflict;
        return digest_reconciliation(expected, folder_, digests_);
    }

    State integrity() const {
        return integrity_check(row_.mutable_content, sources_.locked->resolved.checksum, folder_, digests_);
    }

    const Sources& sources_;
    const ListRow& row_;
    const std::string& folder_;
    const fs::path& project_root_;
    core::model::FolderDigests& digests_;
};

// Whether the row compares the installed folder with a current-form digest: the lock entry's, a
// personal override's or a bundle member's.
bool compares_current_digest(const Sources& sources) {
    if (sources.locked &&
        checks_current_digest(sources.locked->origin.is_editable_local(), sources.locked->resolved.checksum)) {
        return true;
    }
    // Bundle members and overrides carry no origin that could be an editable local one, hence the
    // fixed false.
    if (sources.personal && checks_current_digest(false, sources.personal->digest)) return true;
    return std::any_of(sources.members.begin(), sources.members.end(), [](const ProjectLockedBundleMember* member) {
        return checks_current_digest(false, member->digest);
    });
}

// An identifier with its sources and its folder, each found once.
struct Identified {
    std::string_view id;
    Sources sources;
    std::string folder;
};

// The index is needed only while the sources are gathered; what they point at belongs to the
// inputs and the context, so the result outlives it.
std::vector<Identified> identified(const ProjectListInputs& inputs, const ListContext& context,
                                   const std::vector<std::string_view>& ids) {
    const SourceIndex index(inputs, context);
    std::vector<Identified> all;
    all.reserve(ids.size());
    for (const std::string_view id : ids) all.push_back({id, index.of(id), installed_folder(context, id)});
    return all;
}

// The views point at the folder strings inside `all`, which must not grow or move while they are
// in use. Selection plays no part here, so folders of skills that the filter later excludes are
// included.
std::vector<std::string_view> folders_to_digest(const std::vector<Identified>& all) {
    std::vector<std::string_view> folders;
    for (const Identified& each : all) {
        if (each.sources.installed && compares_current_digest(each.sources)) folders.push_back(each.folder);
    }
    return folders;
}

ListRow project_row(std::string_view id, const Sources& sources, const std::vector<std::string>& manifest_ids) {
    std::optional<LockedFacts> locked;
    if (sources.locked) locked.emplace(LockedFacts{sources.locked->name, sources.locked->origin, sources.locked->resolved});
    ListRow row = base_row(id, sources.installed, locked);
    // The binary search needs `manifest_ids` sorted, which is why the caller passes its sorted
    // copy and not the input's list.
    row.in_manifest = std::binary_search(manifest_ids.begin(), manifest_ids.end(), id);
    // A bundle member or an override counts as locked too. A skill found only in a bundle and not
    // installed is thus missing from the folder but not from the lock.
    row.in_lock = sources.locked || !sources.members.empty() || sources.personal;
    row.missing_from_folder = (row.in_manifest || row.in_lock) && !row.installed;
    row.missing_from_lock = (row.in_manifest || row.installed) && !row.in_lock;
    row.desired_constraint = desired_constraint(sources.declared);
    // The manifest's groups win over the lock's and are shown as written, so an empty list is not
    // turned into the default group.
    if (sources.declared) {
        row.groups = sources.declared->request.groups;
    } else if (sources.locked) {
        row.groups = sources.locked->groups;
    }
    row.override_active = sources.personal != nullptr;
    return row;
}

}  // namespace

ListOutcome build_project_list_rows(const ProjectListInputs& inputs, const std::set<std::string, std::less<>>& selected_roots,
                                    const ListContext& context, core::model::FolderDigests& digests) {
    // Sorted before the side task starts, because the task and the rows both read this copy; it
    // must not change afterwards.
    std::vector<std::string> manifest_ids = inputs.manifest_ids;
    std::sort(manifest_ids.begin(), manifest_ids.end());
    // The roots that need each skill come from the lock and the manifest alone: they are worked
    // out aside while each identifier finds its sources.
    runtime::AsideTask<RootOwners> roots_ahead([&] {
        const core::lock::ProjectDependencyView graph = core::lock::dependency_map(*inputs.lock);
        return core::lock::roots_requiring_each(graph.dependencies, core::lock::project_roots(*inputs.lock, manifest_ids));
    });
    const std::vector<std::string_view> ids = identifiers(inputs, context);
    const std::vector<Identified> all = identified(inputs, context, ids);
    // The owners depend on this result, so the row loop cannot start before it is taken.
    const RootOwners roots = roots_ahead.take();
    digests.compute_current_ahead(folders_to_digest(all));
    ListOutcome outcome;
    outcome.rows.reserve(all.size());
    for (const auto& [id, sources, folder] : all) {
        ListRow row = project_row(id, sources, manifest_ids);
        row.owners = owners_of(id, sources, roots);
        // A skill needed by a root has that root as owner and is not reported: if the declared app
        // requires lib, lib is absent from the manifest but not missing from it.
        row.missing_from_manifest = !row.in_manifest && row.owners.empty() && (row.in_lock || row.installed);
        row.extraneous = row.installed && row.owners.empty();

        // Decided from the owners, so it has to come after they are filled in.
        const bool selected = is_selected(row.owners, selected_roots);
        const std::optional<State> managed =
            row.installed ? managed_list_status(context.managed, folder, row.mutable_content, digests) : std::nullopt;
        // A managed status overrides the project's rules, the filter included, so a managed row is
        // not reported as Excluded merely because it was left out.
        row.reconciliation = managed ? *managed
                                     : ProjectReconciliation(sources, row, folder, inputs.project_root, digests).decide(selected);
        note_problem(context, row, selected || managed.has_value(), folder, digests, outcome.problems);
        outcome.rows.push_back(std::move(row));
    }
    return outcome;
}

}  // namespace plumewise::core::skill_listing
