/*
 * Reads, edits and writes the semicolon-separated Path value of a registry key. read_user_path
 * yields the entries as written, filter_user_path_entries drops those that name a given folder,
 * and write_user_path stores a list and announces the change. Entries are compared in a normalized
 * form but kept in their original text, so references such as %USERPROFILE% survive an edit. Text
 * is UTF-8 in memory and UTF-16LE in the registry.
 */
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "plumewise/framework/self_install/path_changes.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace {

// A first guess in bytes, room for 1,024 UTF-16 units; read_user_path grows the buffer when the
// value is longer.
constexpr std::size_t kFirstBuffer = 2'048;
constexpr std::string_view kPathValue = "Path";

// UTF-16LE up to the first NUL, unpaired surrogates made U+FFFD.
std::string from_utf16(const std::vector<std::uint8_t>& data) {
    std::string text;
    // Each unit is two bytes, low byte first, so 0x41 0x00 is the letter A. An odd last byte is
    // ignored.
    for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
        const char32_t unit = data[at] | (char32_t{data[at + 1]} << 8);
        if (unit == 0) break;
        // A high surrogate needs a low one after it. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200, which is U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < data.size()) {
            const char32_t low = data[at + 2] | (char32_t{data[at + 3]} << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                foundation::text::append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Skips the low surrogate; the loop step skips the high one.
                at += 2;
                continue;
            }
        }
        foundation::text::append_utf8(text, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
    }
    return text;
}

std::vector<std::uint8_t> to_utf16(std::string_view utf8) {
    std::vector<std::uint8_t> data;
    const auto unit = [&](char32_t u) {
        data.push_back(static_cast<std::uint8_t>(u & 0xff));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Malformed UTF-8 is stored as U+FFFD instead of failing the write.
        const char32_t c = foundation::text::next_code_point(utf8, pos).value_or(U'\uFFFD');
        if (c >= 0x10000) {
            // The reverse of the pairing in from_utf16: U+1F600 less 0x10000 is 0xF600, which
            // splits into 0x3D and 0x200, hence D83D DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3ff));
        } else {
            unit(c);
        }
    }
    // Registry strings are stored with their terminating NUL, and from_utf16 stops at it.
    unit(0);
    return data;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// %NAME% replaced by the variable's value when it is set; everything else as written.
std::string expand_references(std::string_view text, const VariableLookup& lookup) {
    std::string out;
    while (!text.empty()) {
        const std::size_t open = text.find('%');
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        // A percent sign without a partner ends the search, and the rest is copied unchanged.
        if (close == std::string_view::npos) break;
        out.append(text.substr(0, open));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        // An unset name is copied with both percent signs, and the closing one is used up. With X
        // unset, %X%Y% therefore copies %X% and leaves Y% as plain text. An empty name, %%, also
        // stays as written.
        out.append(value ? std::string_view(*value) : text.substr(open, close - open + 1));
        text.remove_prefix(close + 1);
    }
    out.append(text);
    return out;
}

}  // namespace

std::optional<std::string> process_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // A value that is not valid UTF-8 is treated as unset.
    if (value == nullptr || !foundation::text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> read_user_path(Registry& registry, std::string_view key) {
    std::vector<std::uint8_t> buffer(kFirstBuffer);
    RegistryValueQuery query = registry.query_value(key, kPathValue, buffer);
    // A loop, not a single retry, because the value can grow between two queries.
    while (query.status == RegistryValueQuery::Status::MoreData) {
        buffer.resize(query.size);
        query = registry.query_value(key, kPathValue, buffer);
    }
    // A missing value means an empty path, not an error.
    if (query.status == RegistryValueQuery::Status::Missing) return {};
    if (query.status == RegistryValueQuery::Status::Failed) throw std::system_error(query.error);
    if (query.type > kRegLastDefinedType) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    // Cuts off the unused tail, so that it is not decoded as text.
    buffer.resize(query.size);
    const std::string value = from_utf16(buffer);
    std::vector<std::string> entries;
    std::string_view rest = value;
    while (true) {
        const std::size_t end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        // Blank pieces are dropped, while the others keep their spaces: "C:\a;; C:\b" gives "C:\a"
        // and " C:\b".
        if (!trimmed(piece).empty()) entries.emplace_back(piece);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return entries;
}

// For comparison only. References are expanded first, so slashes that come from a variable are
// normalized too. "C:/Tools/ " and "c:\tools" both end as "c:\tools".
std::string normalize_path_entry(std::string_view entry, const VariableLookup& lookup) {
    std::string form = expand_references(trimmed(entry), lookup);
    for (char& c : form) {
        if (c == '/') c = '\\';
    }
    while (!form.empty() && form.back() == '\\') form.pop_back();
    return foundation::text::to_lower_unicode(form);
}

std::vector<std::string> filter_user_path_entries(const std::vector<std::string>& entries, std::string_view folder,
                                                  const VariableLookup& lookup) {
    const std::string target = normalize_path_entry(folder, lookup);
    std::vector<std::string> kept;
    for (const std::string& entry : entries) {
        // Drops every duplicate of the folder and keeps the other entries in order, in their own
        // spelling.
        if (normalize_path_entry(entry, lookup) != target) kept.push_back(entry);
    }
    return kept;
}

std::error_code write_user_path(Registry& registry, EnvironmentBroadcast& broadcast, std::string_view key,
                                const std::vector<std::string>& entries) {
    // The expandable string type keeps %NAME% references working when Windows reads the value.
    const std::error_code error = registry.set_value(key, kPathValue, kRegExpandSz, to_utf16(foundation::text::join(entries, ";")));
    // Announced only after a successful write; a failure is returned, not thrown.
    if (!error) broadcast.environment_changed();
    return error;
}

}  // namespace plumewise::framework::self_install
