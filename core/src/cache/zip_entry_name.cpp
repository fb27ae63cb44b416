/*
 * Turns the raw name bytes of a ZIP entry into UTF-8 text, and such a name into a relative path.
 * The first step picks the encoding from the entry's flag and refuses names that are malformed or
 * contain a NUL. The second works on text alone, without touching the file system: it removes a
 * root or drive, resolves "." and "..", and records in the result that the name was anchored. What
 * to do with an anchored or empty path is left to the caller.
 */
#include "plumewise/core/cache/zip_entry_name.hpp"

#include <array>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::core::cache {

namespace {

// Code page 437, the encoding ZIP assumes for names without the UTF-8 flag: its upper half.
// The lower half is ASCII.
constexpr std::array<char16_t, 128> kCodePage437High = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',  // 0x80
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',  //
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',  // 0x90
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',  //
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',  // 0xA0
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',  //
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',  // 0xB0
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',  //
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',  // 0xC0
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',  //
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',  // 0xD0
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',  //
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',  // 0xE0
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',  //
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',  // 0xF0
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',  //
};

// ASCII bytes pass unchanged; higher ones are looked up in the table. Byte 0x81 uses index 0x81 -
// 0x80 = 1, which is U+00FC, and takes two bytes in UTF-8, so the text can grow beyond the
// reserved size.
std::string code_page_437_to_utf8(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char byte : raw) {
        // char may be signed, and a byte such as 0x81 would then be negative, pass as ASCII and
        // miss the table.
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text.push_back(byte);
        } else {
            foundation::text::append_utf8(text, kCodePage437High[value - 0x80]);
        }
    }
    return text;
}

// Names the entry by its index, since the name itself may not be printable.
[[noreturn]] void fail_name(std::size_t index, const std::string& error) {
    throw ServiceError::validation("Invalid ZIP entry name at index " + std::to_string(index) + ": " + error);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The components between separators, empty ones included.
std::vector<std::string_view> split_components(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        // The end of the name counts as a separator, so the result has at least one element, even
        // for an empty name, and normalize_zip_entry_path may call front() on it.
        if (i == name.size() || model::is_any_path_separator(name[i])) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

std::string zip_entry_name_checked(const ZipArchive& archive, std::size_t index) {
    const ZipEntryRecord& entry = archive.entry(index);
    std::string name;
    if (entry.name_is_utf8()) {
        // The flag is a claim made by the archive, so the bytes are checked before later code
        // treats them as UTF-8.
        if (!foundation::text::is_valid_utf8(entry.raw_name)) fail_name(index, "the name is marked as UTF-8 but is not valid UTF-8");
        name = entry.raw_name;
    } else {
        name = code_page_437_to_utf8(entry.raw_name);
    }
    // Checked after decoding, so it covers both encodings. System calls take C strings, and
    // "a.txt" followed by a NUL and more text would be cut to "a.txt" there.
    if (name.find('\0') != std::string::npos) fail_name(index, "the name contains a NUL character");
    return name;
}

// "a/./b/../c" becomes a/c, and "/etc/x" becomes etc/x with the anchored flag set. The parts are
// views into the name, which must stay alive during the call; the result holds its own copies.
ZipEntryPath normalize_zip_entry_path(std::string_view name) {
    ZipEntryPath path;
    std::vector<std::string_view> parts = split_components(name);
    // A reference into the vector, so removing the drive below changes the stored part itself.
    std::string_view& first = parts.front();
    if (!name.empty() && model::is_any_path_separator(name.front())) path.anchored = true;
    if (first.size() >= 2 && is_ascii_letter(first[0]) && first[1] == ':') {
        path.anchored = true;
        // For "C:\notes" the first part is just the drive and becomes empty here; the loop below
        // then drops it.
        first.remove_prefix(2);  // "C:notes" is the drive and a name relative to its current folder
    }

    std::vector<std::string_view> kept;
    for (std::string_view part : parts) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." with nothing left to remove would climb above the starting folder, as in
            // "a/../../b". The answer is then a default result that holds none of the parts kept
            // so far.
            if (kept.empty()) return {};
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // No kept part contains a separator, so each one adds a level and none can replace the path as
    // an absolute one would.
    for (std::string_view part : kept) path.relative /= std::string(part);
    return path;
}

}  // namespace plumewise::core::cache
