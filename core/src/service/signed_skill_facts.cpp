/*
 * Spares parsing a skill file again by keeping its facts as text in the signature record, under
 * the file's path. signed_skill_facts gets the current stat signatures, from a listing or from the
 * files, and decodes the stored text if the recorded signatures still hold; otherwise it calls
 * read and stores the result. skill_facts_text and parse_skill_facts_text are the two halves of
 * one format, so a change to the order or form of the fields must be made in both.
 */
#include "service/signed_skill_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "plumewise/core/model/project_files.hpp"
#include "plumewise/foundation/files/stat_signature.hpp"
#include "plumewise/foundation/text/counted_text.hpp"

namespace plumewise::core::service {
namespace fs = std::filesystem;
namespace {

// Marks the entries of this kind, so that a folder's digest never reads as facts.
constexpr std::string_view kFactsPrefix = "skill facts 1\n";

// Adds the signature of `file` under `name`; true too when the file does not exist and
// `optional` allows that. False when the signature cannot be taken: the facts are then read.
bool add_signature(const fs::path& file, std::string name, bool optional, model::TreeSignatures& taken) {
    struct stat status {};
    // A symbolic link is signed as the link itself, not as its target. Only ENOENT counts as a
    // missing file; a denied access, for example, fails even for an optional one.
    if (::fstatat(AT_FDCWD, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return optional && errno == ENOENT;
    taken.files.emplace_back(std::move(name), foundation::files::stat_signature(status));
    return true;
}

std::optional<model::TreeSignatures> take_signatures(const fs::path& skill_file) {
    // The clock is read before the stats, so a write that falls between the two counts as later
    // than taken_at_ns.
    model::TreeSignatures taken{.taken_at_ns = foundation::files::signature_clock_now(), .files = {}};
    const fs::path manifest = skill_file.parent_path() / model::kProjectManifestFileName;
    if (!add_signature(skill_file, skill_file.filename().string(), false, taken) ||
        !add_signature(manifest, std::string(model::kProjectManifestFileName), true, taken)) {
        return std::nullopt;
    }
    // Sorted here and in listed_signatures, so that both ways of taking signatures give the same
    // order of files.
    model::sort_by_path(taken);
    return taken;
}

// The same from the listing's stats; none where it lacks one, for the files to be looked at now.
std::optional<model::TreeSignatures> listed_signatures(const fs::path& skill_file, const model::ListedFolder& listed) {
    // Takes over the time of the listing, not the present one, because the stats are as old as the
    // listing.
    model::TreeSignatures taken{.taken_at_ns = listed.taken_at_ns, .files = {}};
    const std::string name = skill_file.filename().string();
    const model::ListedEntry* skill = model::find_entry(listed, name);
    if (!skill || !skill->stat) return std::nullopt;
    taken.files.emplace_back(name, skill->stat->signature);
    // A manifest that the listing lacks is treated like one that does not exist. One listed
    // without a stat gives no result, and the caller turns to take_signatures.
    if (const model::ListedEntry* manifest = model::find_entry(listed, model::kProjectManifestFileName)) {
        if (!manifest->stat) return std::nullopt;
        taken.files.emplace_back(std::string(model::kProjectManifestFileName), manifest->stat->signature);
    }
    model::sort_by_path(taken);
    return taken;
}

// The entry's text: every text preceded by its length, so that none can be mistaken for what
// follows it; an absent value is "-".
void put_text(std::string& out, std::string_view text) { foundation::text::append_counted_text(out, text); }

// Reads the fields back in the order they were written. A method that returns false may leave its
// value partly filled, so the caller has to discard the facts.
class FactsReader {
public:
    explicit FactsReader(std::string_view text) : counted_(text) {}

    bool text(std::string& value) { return counted_.text(value); }
    bool optional_text(std::optional<std::string>& value) { return absent() || text(value.emplace()); }
    bool optional_texts(std::optional<std::vector<std::string>>& values) {
        if (absent()) return true;
        std::string count_text;
        std::size_t count = 0;
        if (!text(count_text)) return false;
        const auto [past, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), count);
        // The count must be a number from end to end: "3" passes, while "3x", an empty text or a
        // number too large for size_t is refused.
        if (error != std::errc() || past != count_text.data() + count_text.size()) return false;
        // Also done for a count of 0, so that an empty list stays distinct from an absent one.
        values.emplace();
        // Nothing is reserved from the count, so a damaged, far too large one simply fails at the
        // first text that is missing.
        for (std::size_t index = 0; index < count; ++index) {
            if (!text(values->emplace_back())) return false;
        }
        return true;
    }
    bool at_end() const { return counted_.at_end(); }

private:
    bool absent() { return counted_.literal("-\n"); }

    foundation::text::CountedTextReader counted_;
};

}  // namespace

std::string skill_facts_text(const SkillFileFacts& facts) {
    std::string out(kFactsPrefix);
    put_text(out, facts.name);
    put_text(out, facts.description);
    put_text(out, facts.version);
    if (facts.author) {
        put_text(out, *facts.author);
    } else {
        out += "-\n";
    }
    if (facts.dependencies) {
        // The number of dependencies goes first, as a counted text of its own: two of them are
        // written as "2" followed by both names, each counted.
        put_text(out, std::to_string(facts.dependencies->size()));
        for (const std::string& dependency : *facts.dependencies) put_text(out, dependency);
    } else {
        out += "-\n";
    }
    return out;
}

std::optional<SkillFileFacts> parse_skill_facts_text(std::string_view text) {
    if (!text.starts_with(kFactsPrefix)) return std::nullopt;
    FactsReader reader(text.substr(kFactsPrefix.size()));
    SkillFileFacts facts;
    // The chain stops at the first field that cannot be read, and at_end() refuses an entry with
    // anything left over.
    if (!reader.text(facts.name) || !reader.text(facts.description) || !reader.text(facts.version) ||
        !reader.optional_text(facts.author) || !reader.optional_texts(facts.dependencies) || !reader.at_end()) {
        return std::nullopt;
    }
    return facts;
}

SkillFileFacts signed_skill_facts(model::SignatureRecord* record, const fs::path& skill_file,
                                  const std::function<SkillFileFacts()>& read, const model::ListedFolder* listed) {
    std::optional<model::TreeSignatures> now;
    if (record && listed) now = listed_signatures(skill_file, *listed);
    // Also the fallback when the listing lacked a stat. Without a record now stays empty, and read
    // is called directly.
    if (record && !now) now = take_signatures(skill_file);
    if (!now) return read();
    // Stays empty if the signatures no longer hold or the stored text does not parse; both cases
    // lead to read below.
    std::optional<SkillFileFacts> held;
    record->read(skill_file.native(), [&](const model::SignedDigest& recorded) {
        if (model::still_holds(recorded, *now)) held = parse_skill_facts_text(recorded.digest);
    });
    if (held) return std::move(*held);
    SkillFileFacts facts = read();
    // The signatures stored are those from before read ran. If a file is changed meanwhile, its
    // new signature differs from the stored one and the next call reads it again.
    record->put(skill_file.native(), model::SignedDigest{skill_facts_text(facts), std::move(*now)});
    return facts;
}

}  // namespace plumewise::core::service
