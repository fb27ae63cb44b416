/*
 * Checks a skill folder: finds SKILL.md, cuts out its frontmatter, parses that strictly into a
 * record and then judges the fields. Failures leave by two ways. An absent SKILL.md, bad field
 * values and bad file references are collected in the result's errors, while an absent frontmatter
 * block or YAML that does not fit the record is thrown. The value checks need a parsed record and
 * do not stop at the first finding, so one call can report several problems. The folder is valid
 * exactly when the error list is empty; warnings do not count.
 */
#include <algorithm>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/validation/skill_validation.hpp"
#include "plumewise/core/yaml/yaml_record.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::validation {
namespace fs = std::filesystem;
namespace {

// Counted in characters (code points), as the messages say and the public skill format counts.
// The name's alphabet is ASCII, but its length is judged first, before its letters are.
constexpr std::size_t kMaxNameCharacters = 64;
// The error texts below spell the limits out as literals (1-64, 1-1024, max 500), so a changed
// constant needs its message changed too.
constexpr std::size_t kMaxDescriptionCharacters = 1024;
constexpr std::size_t kMaxCompatibilityCharacters = 500;
// Only the description is searched for references into the standard folders.
constexpr std::string_view kReferencingField = "description";

// The length stays 0 here because display() prints it only for the two length kinds.
SkillValidationError error_with_message(SkillValidationError::Kind kind, std::string message) {
    return {kind, std::move(message), 0};
}

SkillValidationError error_with_length(SkillValidationError::Kind kind, std::size_t length) {
    return {kind, {}, length};
}

// Delimited by whole "---" lines, as the skill reader does: a "---" inside a value is text.
std::string frontmatter_block(std::string_view text) {
    std::optional<std::string> block = model::frontmatter_between_delimiter_lines(text);
    // Thrown instead of collected: without the block there is no field left to check.
    if (!block) throw ServiceError::validation("No YAML frontmatter found in SKILL.md");
    return std::move(*block);
}

std::optional<SkillValidationError> check_name(const std::string& name) {
    // A hyphen may only stand between two non-empty runs, so "pdf-tools" matches while "-pdf" and
    // "pdf--tools" do not. Being static, the pattern is built once, on the first call.
    static const foundation::text::Pcre2Pattern pattern("^[a-z0-9]+(-[a-z0-9]+)*$");
    // Returning here keeps a name to one error: a name both too long and badly spelled is reported
    // for its length alone.
    if (name.empty() || foundation::text::count_characters(name) > kMaxNameCharacters) {
        return error_with_message(SkillValidationError::Kind::InvalidName,
                                  "Skill name '" + name + "' must be 1-64 characters long");
    }
    if (!pattern.matches(name)) {
        return error_with_message(SkillValidationError::Kind::InvalidName,
                                  "Skill name '" + name +
                                      "' contains invalid characters. Use only lowercase alphanumeric and hyphens, "
                                      "no leading/trailing/consecutive hyphens");
    }
    return std::nullopt;
}

bool starts_with_at(std::string_view text, std::size_t pos, std::string_view word) {
    // Near the end of the text substr gives a shorter piece, which compares unequal. The position
    // must not be greater than text.size(), or substr throws; callers step forward only over
    // characters they have already matched.
    return text.substr(pos, word.size()) == word;
}

bool is_separator(std::string_view text, std::size_t pos) {
    // The bounds test comes first because the position may be just past the end, as when a text
    // ends in "scripts".
    return pos < text.size() && (text[pos] == '/' || text[pos] == '\\');
}

// A quote or backtick closes the code span or quotation a path is written in.
bool ends_reference(char c) { return c == '/' || c == ')' || c == '`' || c == '"' || c == '\''; }

// Punctuation of the sentence around a path, not part of it.
bool is_trailing_punctuation(char c) { return c == '.' || c == ',' || c == ';' || c == ':'; }

// The end of the reference tail from `pos`: characters that are not '/', ')', a quote, a backtick
// or white space, less the sentence's punctuation after them.
std::size_t tail_end(std::string_view text, std::size_t pos) {
    // Kept as the floor for the trimming below: a tail of punctuation alone shrinks back to this
    // point, which the caller takes as no reference.
    const std::size_t start = pos;
    while (pos < text.size()) {
        if (ends_reference(text[pos])) break;
        std::size_t next = pos;
        const auto c = foundation::text::next_code_point(text, next);
        // Where no code point can be read, a single byte is taken into the tail, so the scan still
        // moves forward.
        if (!c) {
            ++pos;
            continue;
        }
        if (foundation::text::is_unicode_white_space(*c)) break;
        pos = next;
    }
    while (pos > start && is_trailing_punctuation(text[pos - 1])) --pos;
    return pos;
}

// The length of a reference such as "./scripts/run.py" starting at `pos`, or 0: an optional '.',
// an optional separator, a standard folder, a separator, and a non-empty tail.
std::size_t reference_length_at(std::string_view text, std::size_t pos) {
    static constexpr std::string_view kFolders[] = {"scripts", "references", "assets"};
    // Longer readings are tried first, so a reference is taken from its leading dot. For
    // "./scripts/run.py" at pos, dot and separator are both 1, the folder starts at pos + 2, the
    // tail at pos + 10 and ends at pos + 16, which gives length 16.
    for (const std::size_t dot : {1, 0}) {
        if (dot == 1 && !starts_with_at(text, pos, ".")) continue;
        for (const std::size_t separator : {1, 0}) {
            const std::size_t folder_start = pos + dot + separator;
            if (separator == 1 && !is_separator(text, pos + dot)) continue;
            for (std::string_view folder : kFolders) {
                if (!starts_with_at(text, folder_start, folder)) continue;
                const std::size_t tail_start = folder_start + folder.size() + 1;
                if (!is_separator(text, tail_start - 1)) continue;
                // The tail ends at the next '/', so "scripts/lib/run.py" yields "scripts/lib":
                // what gets checked is the entry directly under the standard folder.
                const std::size_t end = tail_end(text, tail_start);
                if (end > tail_start) return end - pos;
            }
        }
    }
    return 0;
}

// References come back in text order and repeats are kept, so a missing file named twice gives two
// errors.
std::vector<std::string> file_references(std::string_view text) {
    std::vector<std::string> references;
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = reference_length_at(text, pos)) {
            references.emplace_back(text.substr(pos, length));
            // Jumping over the whole match keeps "./scripts/run.py" from being found again as
            // "/scripts/run.py" and "scripts/run.py".
            pos += length;
        } else {
            ++pos;
        }
    }
    return references;
}

// Compares component by component, not as text, so "/skills/pdf-old" is not taken to lie inside
// "/skills/pdf". Links and ".." are not resolved here, so both paths must be canonical already. A
// folder counts as inside itself.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

void check_file_references(const fs::path& folder, const std::string& text, std::vector<SkillValidationError>& errors) {
    for (const std::string& reference : file_references(text)) {
        const std::string_view relative =
            reference.starts_with("./") ? std::string_view(reference).substr(2) : std::string_view(reference);
        // An absolute right side replaces the folder: on POSIX "/scripts/run.py" is looked up from
        // the root, and the containment test below judges what is found there.
        const fs::path target = folder / relative;
        const std::string where = "'" + reference + "' in " + std::string(kReferencingField);
        std::error_code error;
        // With an error_code, exists() also answers false when the lookup itself fails, so such a
        // path is reported as missing.
        if (!fs::exists(target, error)) {
            errors.push_back(error_with_message(SkillValidationError::Kind::InvalidFileReference,
                                                "File reference " + where + " does not exist"));
        }
        // Fails for a missing target, so a reference reported above gets no second error. Both
        // sides have to be resolved: a link inside the folder may lead out of it, and the folder's
        // own path may run through a link.
        const fs::path canonical_target = fs::canonical(target, error);
        if (error) continue;
        const fs::path canonical_folder = fs::canonical(folder, error);
        if (error) continue;
        if (!lies_inside(canonical_target, canonical_folder)) {
            errors.push_back(error_with_message(SkillValidationError::Kind::InvalidFileReference,
                                                "File reference " + where + " points outside skill directory"));
        }
    }
}

}  // namespace

// The kind decides which member holds the detail: the two length kinds print the number, the
// others the message. An error must therefore be built with the helper that fits its kind.
std::string SkillValidationError::display() const {
    switch (kind) {
        case Kind::InvalidName:
            return "✗ Name format invalid: " + message;
        case Kind::InvalidDescriptionLength:
            return "✗ Description length invalid: " + std::to_string(length) + " characters (must be 1-1024)";
        case Kind::CompatibilityTooLong:
            return "✗ Compatibility field too long: " + std::to_string(length) + " characters (max 500)";
        case Kind::InvalidFileReference:
            return "✗ Invalid file reference: " + message;
        case Kind::InvalidDirectoryStructure:
            return "✗ Invalid directory structure: " + message;
    }
    return message;
}

namespace {

// Each key under metadata holds one text value; a list or a table there is refused by the key it
// stands at and in the format's words, not the reader's.
void refuse_structured_metadata(const std::optional<yaml::Node>& document) {
    // An absent document, or one that is not a mapping, is left to the record reader.
    if (!document || !document->is_mapping()) return;
    for (const auto& [key, value] : document->entries()) {
        if (!key.is_scalar() || key.scalar() != "metadata" || !value.is_mapping()) continue;
        for (const auto& [name, field] : value.entries()) {
            // A null value is a scalar and passes here; scalar_text refuses it when the pairs are
            // read.
            if (field.is_scalar() || !name.is_scalar()) continue;
            throw yaml::read_error("`metadata." + name.scalar() + "` holds a " +
                                       (field.is_sequence() ? "list" : "table") +
                                       "; each value under `metadata` must be one text value (write a list as one "
                                       "string, for example `tags: \"documents, pdf\"`)");
        }
    }
}

}  // namespace

model::SkillFrontmatter read_frontmatter_strictly(std::string_view frontmatter) {
    return context_as(ServiceError::Kind::YamlRead, ServiceError::Kind::Custom, "Failed to parse SKILL.md: ", [&] {
        return yaml::guard_read([&] {
            model::SkillFrontmatter result;
            std::optional<yaml::TextPairs> metadata;
            const std::optional<yaml::Node> document = yaml::load_single_document(frontmatter);
            // Has to run before the record is read, or a list under metadata would fail with the
            // reader's general type message.
            refuse_structured_metadata(document);
            yaml::RecordReader record(document, "struct SkillFrontmatter");
            record.required("name", result.name);
            record.required("description", result.description);
            record.optional("version", result.version);
            record.optional("author", result.author);
            record.optional("license", result.license);
            record.optional("compatibility", result.compatibility);
            record.optional("dependencies", result.dependencies);
            record.optional("metadata", metadata);
            record.optional("allowed_tools", result.allowed_tools);
            // The metadata pairs and others() are used only after this call, since reading is what
            // fills them.
            record.read();
            if (metadata) result.metadata.emplace(metadata->begin(), metadata->end());
            // Unknown keys are kept, not refused, and keep their types: a plain 3 becomes a JSON
            // number, a quoted "3" a string.
            for (const auto& [key, value] : record.others()) result.extra.emplace(key, yaml::to_json(value));
            return result;
        });
    });
}

SkillValidationResult validate_skill_folder(const fs::path& folder) {
    SkillValidationResult result{folder, {}, {}, false};
    const fs::path skill_file = folder / model::kSkillFileName;
    std::error_code error;
    if (!fs::exists(skill_file, error)) {
        result.errors.push_back(error_with_message(SkillValidationError::Kind::InvalidDirectoryStructure,
                                                   "SKILL.md not found in " + folder.string()));
        return result;
    }
    const model::SkillFrontmatter frontmatter =
        read_frontmatter_strictly(frontmatter_block(model::read_outside_file(skill_file)));

    if (auto name_error = check_name(frontmatter.name)) result.errors.push_back(std::move(*name_error));
    const std::size_t description_length = foundation::text::count_characters(frontmatter.description);
    // The error carries the counted length, so an empty description reports 0 and one of 1025
    // characters reports 1025.
    if (description_length == 0 || description_length > kMaxDescriptionCharacters) {
        result.errors.push_back(
            error_with_length(SkillValidationError::Kind::InvalidDescriptionLength, description_length));
    }
    // Absence is worth only a warning, while a field that is present but empty gives neither a
    // warning nor an error.
    if (!frontmatter.compatibility) {
        result.warnings.emplace_back("No compatibility field specified");
    } else if (const std::size_t length = foundation::text::count_characters(*frontmatter.compatibility);
               length > kMaxCompatibilityCharacters) {
        result.errors.push_back(error_with_length(SkillValidationError::Kind::CompatibilityTooLong, length));
    }
    // Appends to the same list after the field checks, so the errors keep a fixed order: name,
    // description, compatibility, references.
    check_file_references(folder, frontmatter.description, result.errors);
    result.is_valid = result.errors.empty();
    return result;
}

}  // namespace plumewise::core::validation
