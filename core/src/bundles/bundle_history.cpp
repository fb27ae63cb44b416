/*
 * Keeps a project's record of which digest each bundle release had, and stores the archives beside
 * it. A prepared operation loads the history, checks the archive against it, and calls
 * record_release to get an update that exists in memory alone. write_bundle_history_update later
 * puts that update on disk. The check and the recording are separate calls, and the check has to
 * come first, because recording overwrites whatever digest the release had.
 */
#include "plumewise/core/bundles/bundle_history.hpp"

#include <system_error>

#include "plumewise/core/bundles/bundle_artifact_path.hpp"
#include "plumewise/core/model/core_file_write_io.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/toml/emitter.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/core/toml/toml_record.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;

namespace {

std::string serialize_bundle_history(const BundleHistory& history) {
    toml::Table releases;
    for (const auto& [key, digest] : history.releases) releases.set(key, digest);
    toml::Table document;
    // Set even when there are no releases, so the file then holds an empty table.
    document.set("releases", std::move(releases));
    return toml::render_document(document);
}

}  // namespace

std::string release_key(std::string_view bundle_id, std::string_view version) {
    return std::string(bundle_id) + "@" + std::string(version);
}

BundleHistory deserialize_bundle_history(std::string_view text) {
    const ::toml::table document = toml::parse_toml(text);
    BundleHistory history;
    toml::RecordReader record(toml::Node(document), "struct BundleHistory");
    record.optional("releases", history.releases);
    record.read();
    return history;
}

BundleHistory load_bundle_history(const fs::path& project_root) {
    const fs::path path = project_root / kBundleHistoryFile;
    std::error_code error;
    const bool exists = fs::exists(path, error);
    // A file that does not exist sets no error and gives an empty history below. Other failures
    // throw, so an unreadable history is not mistaken for an empty one.
    model::throw_if_failed(error);
    if (!exists) return {};
    const std::string text = model::read_text_file(path);
    return toml::read_error_as(ServiceError::Kind::Config, "Failed to load bundle history: ",
                               [&] { return deserialize_bundle_history(text); });
}

void check_release_immutability(const BundleHistory& history, const BundleArchive& archive) {
    const std::string key = release_key(archive.bundle.id, archive.bundle.version);
    const auto recorded = history.releases.find(key);
    // A release not yet recorded passes. A recorded one may match in the current or in a legacy
    // digest form, so histories written with the older form stay valid.
    if (recorded != history.releases.end() && !digest_matches_with_legacy(archive.release_digests, recorded->second)) {
        throw ServiceError::validation("Bundle release '" + key +
                                       "' is immutable: its contents differ from the previously known digest");
    }
}

BundleHistoryUpdate record_release(BundleHistory history, const BundleArchive& archive, const fs::path& source,
                                   const fs::path& project_root) {
    // Stores the current form, which also replaces a legacy digest recorded for the same release.
    history.releases[release_key(archive.bundle.id, archive.bundle.version)] = archive.release_digests.current;
    // `history` was taken by value, so the caller's copy stays as it was until the update is
    // written and loaded again.
    return {.history = std::move(history),
            .source = source,
            .destination = project_root / bundle_artifact_text(archive.bundle.id, archive.bundle.version)};
}

void write_bundle_history_update(const fs::path& project_root, const BundleHistoryUpdate& update) {
    // Read whole first: the source may be the very file that is rewritten (a restore from the lock).
    model::write_file_atomic_or_io(update.destination, model::read_text_file(update.source));
    const std::string text = toml::write_error_as(ServiceError::Kind::Config, "Failed to serialize bundle history: ",
                                                  [&] { return serialize_bundle_history(update.history); });
    model::write_file_atomic_or_io(project_root / kBundleHistoryFile, text);
}

}  // namespace plumewise::core::bundles
