/*
 * Gets the state a run works with, from a file or over https, and falls back to the last saved
 * envelope when the new one can't be fetched or verified. A failed fetch travels as a FetchError
 * value, so accept_managed_state can still try the saved copy. That copy goes through the same
 * verification again, with the present settings and time. If it fails as well, the exception tells
 * what was wrong with the new state, not with the saved one.
 */
#include "plumewise/core/managed/state_acceptance.hpp"

#include <fstream>
#include <system_error>

#include "managed/managed_json.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/output/step_progress.hpp"
#include "plumewise/core/model/core_file_write.hpp"

namespace plumewise::core::managed {

namespace fs = std::filesystem;
namespace http = foundation::http;

namespace {

constexpr std::string_view kStateLabel = "the managed state";

// One byte more than verification takes, so that it reports the size itself.
Fetched<std::string> read_state_file(const fs::path& path) {
    const std::string failure = "can't read the managed state " + path.string() + ": ";
    std::error_code error;
    // status follows links, so a link to a regular file is accepted.
    const fs::file_status status = fs::status(path, error);
    if (error) return FetchError{.message = failure + error.message()};
    // A device or a FIFO would never end, or never start, while the run holds its lock.
    if (!fs::is_regular_file(status)) return FetchError{.message = failure + "not a regular file"};
    std::ifstream file(path, std::ios::binary);
    if (!file) return FetchError{.message = failure + std::generic_category().message(errno)};
    std::string bytes(kMaxManagedStateBytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the normal case here,
    // so only bad counts as an error. gcount then gives the real size: a 10-byte file leaves 10
    // bytes.
    if (file.bad()) return FetchError{.message = failure + std::generic_category().message(errno)};
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

ManagedSettings verification_settings(const ApplyInput& input) {
    return ManagedSettings{.source = input.source,
                           .keys = input.keys,
                           .credential_command = input.credential_command,
                           .required = input.required,
                           .required_by_system = input.required_by_system,
                           .source_from_system = input.source_from_system,
                           .targets = input.targets,
                           .files = input.settings_files};
}

// Saves the envelope as received rather than the parsed state, because a later run has to verify
// it again.
void save_state(const ApplyInput& input, const std::string& envelope) {
    try {
        model::write_file_atomic(state_dsse_path(input.data_dir), envelope);
    } catch (const std::system_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

}  // namespace

std::optional<ManagedClients> connect_managed_run(const ApplyInput& input, ApplyOutcome& outcome) {
    try {
        return input.build_clients();
    } catch (const std::exception& error) {
        // Not fatal: a file source works without https, and the steps that need a client check for
        // one and report its absence themselves.
        outcome.failures.emplace_back("https", std::string("can't set up https: ") + error.what());
        return std::nullopt;
    }
}

Fetched<std::string> fetch_managed_state(const ApplyInput& input, const RunConnection& connection,
                                         const std::optional<std::string>& sign_in_problem) {
    // Comes before both kinds of source, so a known sign-in problem ends the fetch without any
    // request. The flag sets it apart from other failures.
    if (sign_in_problem) return FetchError{.message = *sign_in_problem, .sign_in = true};
    if (const fs::path* path = input.source.path()) return read_state_file(*path);
    // A source without a path has a URL, so it is used unchecked.
    const std::string url = input.source.url()->href;
    if (!connection.clients) {
        return FetchError{.message = "can't fetch the managed state from " + url + ": https isn't available"};
    }
    Fetched<http::Response> response = [&] {
        const output::ProgressStep step("fetching the managed state from " + shown_host(*input.source.url()) + "\u2026");
        return send_managed_request(connection.clients->requests,
                                    managed_request(connection.http, http::Method::Get, url), kStateLabel,
                                    kMaxManagedStateBytes);
    }();
    if (auto* error = std::get_if<FetchError>(&response)) return *error;
    return std::move(std::get<http::Response>(response).body);
}

AcceptedState accept_managed_state(const ApplyInput& input, const AcceptanceRecord& acceptance,
                                   const Fetched<std::string>& fetched) {
    const ManagedSettings settings = verification_settings(input);
    std::optional<ServiceError> candidate;
    if (const auto* envelope = std::get_if<std::string>(&fetched)) {
        ManagedResult<ManagedState> verified = verify_managed_state(*envelope, settings, acceptance, input.now);
        if (verified.ok()) {
            // Saved only after verification, so a bad envelope never replaces the last good one.
            // If saving fails, that error is thrown and the new state isn't used.
            save_state(input, *envelope);
            return {.state = std::move(verified).value()};
        }
        // Kept, not thrown, until the saved copy has been tried.
        candidate = managed_error_to_service_error(verified.error());
    } else {
        candidate = ServiceError::invalid_operation(std::get<FetchError>(fetched).message);
    }

    std::optional<std::string> saved;
    try {
        saved = read_if_exists(state_dsse_path(input.data_dir));
    } catch (const ServiceError&) {
        // A saved copy that can't be read counts like a missing one; the first problem is the one
        // worth telling.
        throw *candidate;
    }
    if (!saved) throw *candidate;
    ManagedResult<ManagedState> verified = verify_managed_state(*saved, settings, acceptance, input.now);
    if (!verified.ok()) throw *candidate;
    // The problem tells the caller that this is the saved state and why the new one wasn't used;
    // it stays unset when the new one was accepted.
    return {.state = std::move(verified).value(), .problem = candidate->what()};
}

}  // namespace plumewise::core::managed
