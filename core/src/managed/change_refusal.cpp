/*
 * Decides whether a skill may be added or changed under the managed state, and gives the reason
 * when it may not. A ChangeGate holds one loaded context and loads it itself when it is given
 * none. Its refusal() goes through record_refusal when a data folder is known and through
 * gate_change_refusal otherwise; both rely on decide_skill_change once a state is loaded and
 * unexpired. record_refusal can also keep the refused digest below the data folder.
 * managed_gate_check_change wraps all this for callers that want an exception.
 */
#include "plumewise/core/managed/change_refusal.hpp"

#include <system_error>

#include "plumewise/core/managed/managed_links.hpp"
#include "plumewise/core/managed/managed_state_checks.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/time/utc_time.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

// The digest the state judges: the change's own, else its folder's.
std::variant<std::string, SkillRefusal> digest_of(const SkillChange& change) {
    // A digest that comes with the change wins, and the folder isn't read at all.
    if (change.content_digest) return *change.content_digest;
    // With neither a digest nor a folder there is nothing to judge, so the change is refused, not
    // let through. The refusal carries no digest, which also keeps record_refusal from storing it.
    if (change.skill_dir.empty()) {
        return SkillRefusal{change.skill_id + " has no content digest to check against the managed state", std::nullopt};
    }
    try {
        return managed_digest_of_path(change.skill_dir);
    } catch (const ServiceError& error) {
        // A folder whose digest can't be worked out refuses the change with the text of that
        // error.
        return SkillRefusal{error.what(), std::nullopt};
    }
}

// Changes are refused when settings are unusable, a required state is missing or the state expired.
struct ContextRefusal {
    // Held by reference, so the change must outlive the visitor; gate_change_refusal uses it only
    // as a temporary inside one std::visit call.
    const SkillChange& change;

    std::optional<std::string> operator()(const NotManaged&) const { return std::nullopt; }
    std::optional<std::string> operator()(const SettingsUnusable& load) const {
        return "the managed settings can't be used: " + load.reason;
    }
    std::optional<std::string> operator()(const NoValidState& load) const {
        // A missing state stops changes only where one is required; otherwise the change goes
        // ahead unchecked.
        if (!load.state_required) return std::nullopt;
        return "a valid managed state is required to change skills: " + load.reason;
    }
    std::optional<std::string> operator()(const LoadedState& load) const {
        // Expiry is tested before the skill itself, so even a digest the state allows is refused
        // until a newer state is applied.
        if (load.expired) {
            return "the managed state expired at " + time::format_utc_display(load.expires_at) +
                   ", so skills can't be added or changed; run `plumewise managed apply`";
        }
        // Only the text is passed on. record_refusal needs the digest as well, so it calls
        // decide_skill_change directly.
        std::optional<SkillRefusal> refusal = decide_skill_change(load.state, load.source, change);
        return refusal ? std::optional<std::string>(std::move(refusal->text)) : std::nullopt;
    }
};

std::string recorded_command_name() {
    std::string name = gate_command_name();
    return name.empty() ? "unknown" : name;
}

bool is_enrolled(const fs::path& data_dir) {
    // The error_code form makes an enrollment file that can't be examined count as not enrolled
    // instead of throwing.
    std::error_code error;
    return fs::is_regular_file(enrollment_json_path(data_dir), error);
}

}  // namespace

// A fresh load is returned but not stored anywhere, so the caller should keep the pointer; calling
// twice with null loads twice.
SharedManagedLoad managed_context_get_or_load(const SharedManagedLoad& context) {
    if (context) return context;
    return std::make_shared<const ManagedLoad>(ManagedContext::load(time::utc_now()));
}

std::optional<SkillRefusal> decide_skill_change(const ManagedState& state, const ManagedSource& source,
                                                const SkillChange& change) {
    // Comes before the digest is worked out, so an editable skill can be refused without reading
    // its folder.
    if (change.editable && refuses_editable(state, source)) {
        return SkillRefusal{change.skill_id + " is an editable local skill, and the managed state refuses those",
                            std::nullopt};
    }
    std::variant<std::string, SkillRefusal> judged = digest_of(change);
    if (SkillRefusal* refusal = std::get_if<SkillRefusal>(&judged)) return std::move(*refusal);
    const std::string& digest = std::get<std::string>(judged);
    // Id "notes" with digest "abc" gives "notes (abc)", and a blocked entry with a message then
    // reads "notes (abc) is blocked by the managed state: " followed by that message.
    const std::string named = change.skill_id + " (" + digest + ")";
    // The blocked list is looked at before the allowed entries, so a digest found in both is
    // refused.
    if (const BlockedDigest* blocked = find_blocked_entry_by_digest(state.blocked, digest)) {
        return SkillRefusal{named + " is blocked by the managed state" + (blocked->message ? ": " + *blocked->message : ""),
                            digest};
    }
    if (managed_entry_allowed(state, source, digest, change.editable)) return std::nullopt;
    std::string text = named + " isn't allowed by the managed state";
    // The link is an addition only; the change is refused whether or not one can be built.
    if (std::optional<std::string> link = request_link_for_digest(state, source, digest)) {
        text += "; request it at " + *link;
    }
    return SkillRefusal{std::move(text), digest};
}

std::optional<ServiceError> gate_change_refusal(const ManagedLoad& context, const SkillChange& change) {
    std::optional<std::string> refusal = std::visit(ContextRefusal{change}, context);
    if (!refusal) return std::nullopt;
    return ServiceError::validation(std::move(*refusal));
}

std::optional<ServiceError> record_refusal(const ManagedLoad& context, const SkillChange& change,
                                           const fs::path& data_dir) {
    const LoadedState* loaded = std::get_if<LoadedState>(&context);
    // File sources never report, and an expired state refuses every change alike.
    if (loaded == nullptr || loaded->source.path() != nullptr || loaded->expired) {
        return gate_change_refusal(context, change);
    }
    // Called directly instead of through gate_change_refusal because the digest is needed for the
    // record.
    std::optional<SkillRefusal> refusal = decide_skill_change(loaded->state, loaded->source, change);
    if (!refusal) return std::nullopt;
    // Refusals without a digest, such as those for editable skills or unreadable folders, are
    // returned but not kept.
    if (refusal->digest && is_enrolled(data_dir)) {
        keep_refusal(data_dir, Refusal{.digest = *refusal->digest, .command = recorded_command_name()});
    }
    return ServiceError::validation(std::move(refusal->text));
}

ChangeGate::ChangeGate(SharedManagedLoad context) : context_(std::move(context)) {
    // With a context handed in, the constructor stops before it looks for a data folder, so such a
    // gate returns refusals without recording them.
    if (context_) return;
    // One snapshot serves both the load and the data folder lookup, so the two can't see different
    // environment values.
    const foundation::platform::EnvironmentSnapshot environment = foundation::platform::EnvironmentSnapshot::current();
    context_ = std::make_shared<const ManagedLoad>(ManagedContext::load(environment, time::utc_now()));
    try {
        records_below_ = user_data_folder(environment);
    } catch (const ServiceError&) {
        // Without a data folder refusals are only returned.
    }
}

std::optional<ServiceError> ChangeGate::refusal(const SkillChange& change) const {
    if (records_below_) return record_refusal(*context_, change, *records_below_);
    return gate_change_refusal(*context_, change);
}

void managed_gate_check_change(const SharedManagedLoad& context, const SkillChange& change) {
    // The gate lives for this one call; passing a null context therefore loads the managed state
    // each time.
    if (std::optional<ServiceError> refusal = ChangeGate(context).refusal(change)) throw *refusal;
}

}  // namespace plumewise::core::managed
