/*
 * Turns the settings, the enrolment and the stored state into one ManagedLoad that says how far
 * the chain got. load_context settles the data folder and the settings, load_for_source reads the
 * enrolment, and load_accepted_state verifies the stored envelope against both. Each step needs
 * the one before it, and the first problem becomes the result. Verification runs again on every
 * load, so a file changed since the last one is judged anew.
 */
#include "plumewise/core/managed/managed_gate.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kApplyHint = "; run `plumewise managed apply`";

// Carries the `required` setting along, so the gate can choose between refusing and warning
// without seeing the settings.
ManagedLoad state_problem(const ManagedSettings& settings, std::string reason) {
    return NoValidState{.reason = std::move(reason), .state_required = settings.required};
}

// Needs settings with a source, which is dereferenced at the end; load_context checks that before
// calling.
ManagedLoad load_for_source(const fs::path& data_dir, const ManagedSettings& settings, time::UtcTime now) {
    std::optional<Enrollment> enrollment;
    try {
        enrollment = deserialize_enrollment(enrollment_json_path(data_dir));
    } catch (const ServiceError& error) {
        return state_problem(settings, error.what());
    }
    if (!enrollment) {
        // A source from the machine's own settings enrols on the first apply.
        return state_problem(settings, std::string("this user isn't enrolled; run `plumewise managed ") +
                                           (settings.source_from_system ? "apply`" : "enroll`"));
    }
    std::variant<ManagedState, std::string> accepted =
        load_accepted_state(data_dir, settings, enrollment->acceptance, now);
    if (std::string* problem = std::get_if<std::string>(&accepted)) {
        return state_problem(settings, *problem + std::string(kApplyHint));
    }
    ManagedState& state = std::get<ManagedState>(accepted);
    // Copied out first, because the state itself is moved into the result. The end is exclusive: a
    // state expiring at 12:00:00 is expired at 12:00:00. It is still returned, only marked.
    const time::UtcTime expires_at = state.expires_at;
    return LoadedState{.expired = now >= expires_at, .expires_at = expires_at, .state = std::move(state),
                       .source = *settings.source};
}

ManagedLoad load_context(const foundation::platform::EnvironmentSnapshot& environment, time::UtcTime now) {
    // A missing data folder is held back until the settings are known, since it matters only where
    // a source is configured.
    std::optional<fs::path> data_dir;
    std::string data_dir_problem;
    try {
        data_dir = user_data_folder(environment);
    } catch (const ServiceError& error) {
        data_dir_problem = error.what();
    }
    const ManagedResult<ManagedSettings> settings = ManagedSettings::load(environment);
    if (!data_dir) {
        // Unreadable settings count as possibly managed, so they aren't passed off as NotManaged.
        // The folder's problem is the one reported, even if the settings have their own.
        if (!settings.ok() || settings.value().source) return SettingsUnusable{data_dir_problem};
        return NotManaged{};
    }
    if (!settings.ok()) return SettingsUnusable{settings.error().what()};
    if (!settings.value().source) return NotManaged{};
    return load_for_source(*data_dir, settings.value(), now);
}

}  // namespace

// Gives the state or, as a string, the reason there is none; failures to read or verify don't
// leave as exceptions.
std::variant<ManagedState, std::string> load_accepted_state(const fs::path& data_dir, const ManagedSettings& settings,
                                                            const AcceptanceRecord& acceptance, time::UtcTime now) {
    std::string envelope;
    try {
        // Whatever stops the read gives the same answer as a missing file.
        envelope = foundation::files::read_file(state_dsse_path(data_dir));
    } catch (const std::exception&) {
        return std::string("no state has been accepted yet");
    }
    try {
        ManagedResult<ManagedState> verified = verify_managed_state(envelope, settings, acceptance, now);
        if (!verified.ok()) return std::string(verified.error().what());
        return std::move(verified).value();
    } catch (const std::exception& error) {
        return std::string(error.what());  // libcrypto couldn't be opened
    }
}

ManagedLoad ManagedContext::load(time::UtcTime now) { return load(foundation::platform::EnvironmentSnapshot::current(), now); }

ManagedLoad ManagedContext::load(const foundation::platform::EnvironmentSnapshot& environment, time::UtcTime now) {
    try {
        return load_context(environment, now);
    } catch (const std::exception& error) {
        // Every expected problem is a kind already; anything else still must not end the command.
        return SettingsUnusable{error.what()};
    }
}

}  // namespace plumewise::core::managed
