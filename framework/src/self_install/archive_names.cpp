/*
 * Judges archive entry names as plain text, without looking at the file system. The public checks
 * share one splitting step that treats both slashes as separators, so a name written with
 * backslashes meets the same rules. They are independent of each other, and a caller combines the
 * ones its format needs.
 */
#include "self_install/archive_names.hpp"

#include <array>
#include <string>
#include <vector>

#include "plumewise/framework/self_install/release_archive.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::framework::self_install {

namespace {

// The segments of `name` with "\" read as "/", empty ones dropped.
std::vector<std::string_view> segments(std::string_view name, std::string& slashed) {
    // The returned views point into `slashed`, so the caller must keep that string alive and
    // unchanged while it uses them. "a\b//c" gives "a", "b" and "c".
    slashed.assign(name);
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string_view> parts;
    std::string_view rest = slashed;
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view part = rest.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return parts;
}

bool is_device_name(std::string_view component) {
    static constexpr std::array<std::string_view, 7> kDevices = {"con",   "prn",     "aux",   "nul",
                                                                 "conin$", "conout$", "clock$"};
    // Windows opens the device for "NUL.txt" too.
    const std::string_view stem = component.substr(0, component.find('.'));
    for (const std::string_view device : kDevices) {
        if (foundation::text::equals_ascii_lower(stem, device)) return true;
    }
    // The length test comes first so that stem[3] exists. "com1" and "LPT9.log" match, "com10"
    // does not.
    return stem.size() == 4 && (foundation::text::equals_ascii_lower(stem.substr(0, 3), "com") ||
                                foundation::text::equals_ascii_lower(stem.substr(0, 3), "lpt")) &&
           stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

bool is_safe_entry_path(std::string_view name) {
    // The colon rule also covers drive forms such as "C:tool", which have no leading slash.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos) {
        return false;
    }
    std::string slashed;
    for (const std::string_view part : segments(name, slashed)) {
        // Whole segments are compared: "a/../b" is refused although it stays inside, while "a..b"
        // passes.
        if (part == "..") return false;
    }
    return true;
}

bool is_binary_entry(std::string_view name, std::string_view binary_name) {
    std::string slashed;
    std::vector<std::string_view> parts;
    for (const std::string_view part : segments(name, slashed)) {
        if (part != ".") parts.push_back(part);
    }
    // The program may lie at the root or one folder down: "./tool-1.2/tool" leaves two parts and
    // matches "tool", "a/b/tool" leaves three and does not.
    return (parts.size() == 1 || parts.size() == 2) && parts.back() == binary_name;
}

bool is_portable_zip_name(std::string_view name) {
    static constexpr std::string_view kRefused = "<>:\"|?*";
    for (const char c : name) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would count as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || kRefused.find(c) != std::string_view::npos) return false;
    }
    std::string slashed;
    for (const std::string_view part : segments(name, slashed)) {
        if (is_device_name(part)) return false;
    }
    return true;
}

}  // namespace plumewise::framework::self_install
