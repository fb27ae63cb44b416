// Writing re-pinned digests back: each file is edited value by value in its own text, never
// re-saved from the records, so that everything but the digest strings stays as the user had it.

#include "plumewise/core/lock/repin_rewrite.hpp"

#include <map>
#include <system_error>

#include "lock/lock_file_text.hpp"
#include "plumewise/core/model/core_file_write.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/value_edit.hpp"

namespace plumewise::core::lock {

namespace fs = std::filesystem;

namespace {

// One replacement in a file's text: where the value sits, what it is expected to hold now, and
// what it is to hold afterwards.
struct DigestEdit {
    std::vector<toml::ValuePathStep> path;
    std::string legacy_digest;
    std::string new_digest;
};

// Dereferences `new_digest` unchecked, so it must be called only for a record that has one;
// rewrite_lock_digests tests `repinnable()` first.
std::vector<DigestEdit> edits_of(const RepinRecord& record) {
    const std::string& digest = *record.outcome.new_digest;
    switch (record.kind) {
        case RepinRecordKind::Skill:
            // A two-part step pairs a list's key with a record's id, and a one-part step names a
            // key. For the skill `pdf` the path goes to the `pdf` entry of `skills`, then to
            // `resolved`, then to `checksum`.
            return {{{{"skills", record.id}, {"resolved"}, {"checksum"}}, record.recorded_digest, digest}};
        case RepinRecordKind::Override:
            return {{{{"overrides", record.id}, {"digest"}}, record.recorded_digest, digest}};
        case RepinRecordKind::BundleHistory:
            // Here the record's id is itself the key under `releases`, not the id of a list entry.
            return {{{{"releases"}, {record.id}}, record.recorded_digest, digest}};
        case RepinRecordKind::Bundle: {
            // The bundle's own digest comes first, followed by one edit per member update, so a
            // bundle with two updates yields three edits for the same file.
            std::vector<DigestEdit> edits = {{{{"bundles", record.id}, {"digest"}}, record.recorded_digest, digest}};
            for (const RepinMemberUpdate& member : record.member_updates) {
                edits.push_back({{{"bundles", record.id}, {"members", member.id}, {"digest"}},
                                 member.recorded_digest,
                                 member.new_digest});
            }
            return edits;
        }
    }
    return {};
}

std::string read_text(const fs::path& file) {
    try {
        return read_lock_file_text(file);
    } catch (const ServiceError& error) {
        // The rewrite words a file it cannot read as an I/O failure.
        throw ServiceError::io(IoError(std::error_code(), error.detail()));
    }
}

// Each edit works on the text the previous one produced, and the file is written once after the
// last. If one edit fails, the function throws before the write and the file stays as it was.
void rewrite_file(const fs::path& file, const std::vector<DigestEdit>& edits) {
    std::string text = read_text(file);
    for (const DigestEdit& edit : edits) {
        const std::optional<std::string> edited =
            toml::read_error_as(ServiceError::Kind::Config, "Failed to parse " + file.string() + ": ", [&] {
                return toml::replace_string_value(text, edit.path, edit.legacy_digest, edit.new_digest);
            });
        // The legacy digest is passed along as the expected value. No result means the file no
        // longer holds what the plan was made from, so the run stops instead of overwriting a
        // newer value.
        if (!edited) {
            throw ServiceError::invalid_operation(file.string() +
                                                  " changed while its digests were re-pinned; run the command again");
        }
        text = std::move(*edited);
    }
    try {
        model::write_file_atomic_keeping_link(file, text);
    } catch (const std::system_error& error) {
        throw ServiceError::io(IoError(error.code()));
    }
}

}  // namespace

// Groups the edits by file first, so that several records in one lock file lead to a single read
// and a single write. Files are handled in path order, and `written` is set after the last of
// them; an exception on the way leaves earlier files rewritten.
RepinPlan rewrite_lock_digests(RepinPlan plan) {
    std::map<fs::path, std::vector<DigestEdit>> edits_by_file;
    for (const RepinRecord& record : plan.records) {
        if (!record.repinnable()) continue;
        std::vector<DigestEdit>& edits = edits_by_file[record.file];
        for (DigestEdit& edit : edits_of(record)) edits.push_back(std::move(edit));
    }
    for (const auto& [file, edits] : edits_by_file) rewrite_file(file, edits);
    plan.written = true;
    return plan;
}

}  // namespace plumewise::core::lock
