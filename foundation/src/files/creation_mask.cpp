#include "plumewise/foundation/files/creation_mask.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::foundation::files {

namespace {

// umask() itself sets a new mask, and another thread creating a file meanwhile would get it, so
// the kernel's report of the process is read instead.
std::optional<mode_t> read_creation_mask() {
    std::optional<std::string> status;
    try {
        status = read_file_if_exists("/proc/self/status");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!status) return std::nullopt;
    constexpr std::string_view kField = "\nUmask:\t";
    const std::size_t at = status->find(kField);
    if (at == std::string::npos) return std::nullopt;
    const char* begin = status->data() + at + kField.size();
    unsigned value = 0;
    const auto [end, error] = std::from_chars(begin, status->data() + status->size(), value, 8);
    if (error != std::errc() || end == begin || value > 0777) return std::nullopt;
    return static_cast<mode_t>(value);
}

}  // namespace

std::optional<mode_t> file_creation_mask() {
    static const std::optional<mode_t> mask = read_creation_mask();
    return mask;
}

}  // namespace plumewise::foundation::files
