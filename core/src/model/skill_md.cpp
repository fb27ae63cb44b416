/*
 * Reads the YAML frontmatter of a SKILL.md text and fills in what it lacks. The lenient way,
 * parse_skill_md, takes a block that starts anywhere and may never close, and throws when there is
 * none or it cannot be read. The strict way, leading_frontmatter, wants the block first and
 * closed; read_frontmatter_metadata builds on it and returns errors as text, and
 * skill_metadata_with_defaults turns either failure into defaults. Both work on lines from
 * split_skill_md_lines, which are views into the caller's text, so that text must outlive them.
 */
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"

#include <algorithm>
#include <unordered_set>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/yaml/yaml_document.hpp"
#include "plumewise/core/yaml/yaml_record.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/foundation/text/join.hpp"

namespace plumewise::core::model {
namespace fs = std::filesystem;
namespace {

using yaml::Kind;

// White space around the dashes is ignored, so " --- " is a delimiter, while "----" and "--- x"
// are not.
bool is_delimiter(std::string_view line) { return foundation::text::trim_unicode_white_space(line) == "---"; }

std::string join_lines(const std::vector<std::string_view>& lines) { return foundation::text::join(lines, "\n"); }

// The lines between the first "---" line and the next one (or the end), wherever they start.
std::vector<std::string_view> lenient_block(std::string_view text) {
    std::vector<std::string_view> kept;
    bool inside = false;
    for (std::string_view line : split_skill_md_lines(text)) {
        if (is_delimiter(line)) {
            // The second delimiter ends the block; without the break the document's body would be
            // read as YAML too.
            if (inside) break;
            inside = true;
        } else if (inside) {
            kept.push_back(line);
        }
    }
    // Empty both when no delimiter exists and when the block holds no lines, as in "---" directly
    // followed by "---"; the caller cannot tell these apart.
    return kept;
}

// The top-level entries in document order; the first of repeated keys wins.
class Entries {
public:
    explicit Entries(const yaml::Node& mapping) {
        std::unordered_set<std::string> seen;
        for (const auto& [key_node, value] : mapping.entries()) {
            std::string key = yaml::scalar_text(key_node, "");
            // The set gets its own copy of the key first, so moving the key into the entry
            // afterwards is fine.
            if (seen.insert(key).second) entries_.push_back({std::move(key), value, false});
        }
    }

    /// The value of `key`, which no longer counts among the rest.
    std::optional<yaml::Node> take(std::string_view key) {
        for (Entry& entry : entries_) {
            // Keys are unique here, so a second take of the same key finds nothing.
            if (entry.key != key || entry.taken) continue;
            entry.taken = true;
            return entry.value;
        }
        return std::nullopt;
    }

    /// Calls `visit(key, value)` for every entry not taken, in document order.
    template <typename Visit>
    void for_each_rest(Visit&& visit) const {
        for (const Entry& entry : entries_) {
            if (!entry.taken) visit(entry.key, entry.value);
        }
    }

private:
    struct Entry {
        std::string key;
        yaml::Node value;
        bool taken;
    };
    std::vector<Entry> entries_;
};

// A value of another kind counts as missing, so the caller's default or fallback applies and no
// error is raised.
std::optional<std::string> string_value(const std::optional<yaml::Node>& node) {
    if (!node || yaml::kind_of(*node) != Kind::String) return std::nullopt;
    return node->scalar();
}

// A null value gives an empty list, while a missing key gives none. A single element that is not a
// string discards the whole list instead of being skipped.
std::optional<std::vector<std::string>> string_list(const std::optional<yaml::Node>& node) {
    if (!node) return std::nullopt;
    const Kind kind = yaml::kind_of(*node);
    if (kind == Kind::Null) return std::vector<std::string>{};
    if (kind != Kind::Sequence) return std::nullopt;
    std::vector<std::string> texts;
    for (const yaml::Node& element : node->elements()) {
        if (yaml::kind_of(element) != Kind::String) return std::nullopt;
        texts.push_back(element.scalar());
    }
    return texts;
}

// A metadata mapping with scalar keys; null is an empty one; anything else is none.
std::optional<std::vector<std::pair<std::string, yaml::Node>>> metadata_entries(const std::optional<yaml::Node>& node) {
    if (!node) return std::nullopt;
    const Kind kind = yaml::kind_of(*node);
    if (kind == Kind::Null) return std::vector<std::pair<std::string, yaml::Node>>{};
    if (kind != Kind::Mapping) return std::nullopt;
    std::vector<std::pair<std::string, yaml::Node>> entries;
    for (const auto& [key, value] : node->entries()) {
        // One key that is not a scalar makes the whole mapping none, which also removes the
        // version and author fallbacks.
        if (!key.is_scalar()) return std::nullopt;
        entries.emplace_back(key.scalar(), value);
    }
    return entries;
}

// The first entry with the name decides: if its value is not a string the result is none, even
// when a later entry repeats the name with a string.
std::optional<std::string> metadata_string(const std::optional<std::vector<std::pair<std::string, yaml::Node>>>& entries,
                                           std::string_view key) {
    if (!entries) return std::nullopt;
    for (const auto& [name, value] : *entries) {
        if (name == key) return string_value(value);
    }
    return std::nullopt;
}

// Known keys are taken first, and what remains goes to extra as JSON. A known key with a value of
// the wrong kind has been taken as well, so it does not show up in extra.
SkillFrontmatter frontmatter_from(const yaml::Node& mapping) {
    Entries entries(mapping);
    SkillFrontmatter frontmatter;
    frontmatter.name = string_value(entries.take("name")).value_or("Unknown");
    frontmatter.description = string_value(entries.take("description")).value_or("No description");
    const auto metadata = metadata_entries(entries.take("metadata"));
    frontmatter.version = string_value(entries.take("version"));
    // The top-level key wins, and the metadata mapping is asked only when that key is absent or
    // not a string: a sequence under "version" beside a metadata version of "2.0" gives "2.0".
    if (!frontmatter.version) frontmatter.version = metadata_string(metadata, "version");
    frontmatter.author = string_value(entries.take("author"));
    if (!frontmatter.author) frontmatter.author = metadata_string(metadata, "author");
    frontmatter.license = string_value(entries.take("license"));
    frontmatter.compatibility = string_value(entries.take("compatibility"));
    frontmatter.dependencies = string_list(entries.take("dependencies"));
    frontmatter.allowed_tools = string_value(entries.take("allowed_tools"));
    // A null or empty metadata mapping still sets the field, to an empty map; values that are not
    // strings are left out.
    if (metadata) {
        frontmatter.metadata.emplace();
        for (const auto& [key, value] : *metadata) {
            if (auto text = string_value(value)) frontmatter.metadata->emplace(key, std::move(*text));
        }
    }
    entries.for_each_rest(
        [&](const std::string& key, const yaml::Node& value) { frontmatter.extra.emplace(key, yaml::to_json(value)); });
    return frontmatter;
}

// The name used as a default id: "skills/pdf/" gives "pdf", while "/", ".", ".." and names that
// are not valid UTF-8 give "unknown".
std::string folder_name(const fs::path& folder) {
    fs::path name = folder.filename();
    if (name.empty()) name = folder.parent_path().filename();  // a folder given with a trailing slash
    const std::string& text = name.native();
    if (text.empty() || text == "." || text == ".." || !foundation::text::is_valid_utf8(text)) return "unknown";
    return text;
}

}  // namespace

// A final line break adds no empty line, but empty lines in between are kept: "a\r\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string_view> split_skill_md_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a carriage return that belongs to a line break is dropped; one at the very end of
        // the text stays in its line.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The opening line may stand anywhere, as in lenient_block, but a missing closing line gives none
// here. Two adjacent delimiters give an empty string, not none.
std::optional<std::string> frontmatter_between_delimiter_lines(std::string_view text) {
    const std::vector<std::string_view> lines = split_skill_md_lines(text);
    const auto opening = std::find_if(lines.begin(), lines.end(), is_delimiter);
    if (opening == lines.end()) return std::nullopt;
    const auto closing = std::find_if(opening + 1, lines.end(), is_delimiter);
    if (closing == lines.end()) return std::nullopt;
    return join_lines({opening + 1, closing});
}

SkillFrontmatter parse_skill_md(std::string_view text) {
    const std::vector<std::string_view> block = lenient_block(text);
    // Thrown outside context_as, so this message does not get the parse prefix.
    if (block.empty()) throw ServiceError::custom("No YAML frontmatter found in SKILL.md");
    return context_as(ServiceError::Kind::YamlRead, ServiceError::Kind::Custom, "Failed to parse YAML frontmatter: ", [&] {
        return yaml::guard_read([&] {
            const std::optional<yaml::Node> document = yaml::load_single_document(join_lines(block));
            // A block without any document is not an error: it yields "Unknown" and "No
            // description" with the other fields unset.
            if (!document) return frontmatter_from(yaml::Node::empty_mapping());
            if (!document->is_mapping()) {
                throw yaml::read_error("invalid type: " + std::string(yaml::describe(yaml::kind_of(*document))) +
                                       ", expected a map");
            }
            return frontmatter_from(*document);
        });
    });
}

// Only blank lines may come before the opening delimiter; other text there means no frontmatter,
// even if a delimited block follows.
std::optional<LeadingFrontmatter> leading_frontmatter(std::string_view text) {
    const std::vector<std::string_view> lines = split_skill_md_lines(text);
    const auto opening = std::find_if(lines.begin(), lines.end(),
                                      [](std::string_view l) { return !foundation::text::trim_unicode_white_space(l).empty(); });
    if (opening == lines.end() || !is_delimiter(*opening)) return std::nullopt;
    const auto closing = std::find_if(opening + 1, lines.end(), is_delimiter);
    if (closing == lines.end()) return std::nullopt;
    // The closing line is a view into text, so its address gives its offset. In "---\na:
    // 1\n---\r\nB" it starts at 9 and has size 3, giving 12; the line break moves the body to 14,
    // at "B". The view lacks the carriage return, so it must be skipped here.
    std::size_t body = static_cast<std::size_t>(closing->data() - text.data()) + closing->size();
    if (text.substr(body).starts_with("\r\n")) {
        body += 2;
    } else if (text.substr(body).starts_with('\n')) {
        // Just one line break is skipped, so blank lines after the delimiter stay part of the
        // body.
        body += 1;
    }
    return LeadingFrontmatter{.frontmatter = join_lines({opening + 1, closing}), .body = text.substr(body)};
}

// A text without a leading block gives neither metadata nor an error, so callers can tell it from
// a block that failed to read, which carries the message.
FrontmatterMetadataRead read_frontmatter_metadata(std::string_view text) {
    const std::optional<LeadingFrontmatter> block = leading_frontmatter(text);
    if (!block) return {};
    try {
        return yaml::guard_read([&] {
            FrontmatterMetadata metadata;
            yaml::RecordReader record(yaml::load_single_document(block->frontmatter), "struct SkillMetadata");
            record.optional("id", metadata.id);
            record.optional("name", metadata.name);
            record.optional("version", metadata.version);
            record.optional("description", metadata.description);
            record.optional("author", metadata.author);
            record.read();
            return FrontmatterMetadataRead{metadata, std::nullopt};
        });
    } catch (const ServiceError& error) {
        // guard_read lets out read errors alone.
        return {std::nullopt, error.what()};
    }
}

// The read's error is dropped, so a broken block and a missing one give the same defaults.
SkillBasics skill_metadata_with_defaults(std::string_view text, const fs::path& folder) {
    const std::string fallback = folder_name(folder);
    const std::optional<FrontmatterMetadata> block = read_frontmatter_metadata(text).metadata;
    if (!block) return {fallback, fallback, "No description", "1.0.0"};
    SkillBasics basics;
    basics.id = block->id.value_or(fallback);
    // Falls back on the id just settled, not on the folder, so the id must be set first: id "x"
    // without a name in folder "pdf" gives the name "x".
    basics.name = block->name.value_or(basics.id);
    basics.description = block->description.value_or("No description");
    basics.version = block->version.value_or("1.0.0");
    return basics;
}

// The check follows symbolic links, and a failing file system query counts as no skill folder
// instead of throwing.
bool is_skill_folder(const fs::path& folder) {
    std::error_code ignored;
    return fs::is_regular_file(folder / kSkillFileName, ignored);
}

std::vector<std::pair<std::string, fs::path>> skill_folder_entries(
    const std::vector<std::pair<std::string, fs::path>>& entries) {
    std::vector<std::pair<std::string, fs::path>> kept;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(kept),
                 [](const auto& entry) { return is_skill_folder(entry.second); });
    return kept;
}

}  // namespace plumewise::core::model
