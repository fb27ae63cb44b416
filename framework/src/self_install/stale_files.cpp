/*
 * Finds what earlier updates left in the binary folder: replaced binaries, staging files or
 * folders, and an abandoned update lock. stale_entries lists the folder and lets stale_kind judge
 * each entry by name, file type and, where the name carries one, its owner process. One public
 * function reports every kind without deleting, the other deletes staging entries only.
 */
#include "plumewise/framework/self_install/stale_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "plumewise/foundation/files/process_owner.hpp"
#include "plumewise/foundation/files/sorted_listing.hpp"
#include "plumewise/foundation/text/utf8.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/update_lock.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

enum class Kind { ReplacedBinary, Staging, Lock };

struct StagingName {
    std::string prefix;
    // A regular file fits every prefix; a folder fits only where this is true.
    bool may_be_folder;
};

// The staging names, each ending in the id of the process that writes it.
std::array<StagingName, 6> staging_names(const std::string& app, const std::string& exe) {
    // The first matching prefix decides, so the bare ".tmp-" must follow the two longer forms.
    // Placed first, it would cut .foo.tmp-prev-42 to the owner text "prev-42" instead of "42".
    return {{{"." + app + "-install.", true},
             {"." + app + "-update.", true},
             {"." + exe + ".tmp-rollback-", false},
             {"." + exe + ".tmp-prev-", false},
             {"." + exe + ".tmp-", false},
             {"." + app + ".write-probe-", false}}};
}

// The tag must fill the whole rest of the name. An unreadable tag or trailing text gives false, so
// the entry is kept.
bool abandoned_by(std::string_view owner_text) {
    const auto owner = foundation::files::ProcessOwner::read_tag(owner_text);
    return owner && owner->second == owner_text.size() && !owner->first.running();
}

std::optional<Kind> stale_kind(const fs::directory_entry& entry, const std::string& app, const std::string& exe) {
    const std::string name = foundation::text::to_utf8_lossy(entry.path().filename().native());
    std::error_code error;
    // Links are not followed: a symlink is neither a regular file nor a directory here, so it
    // never counts as stale.
    const fs::file_type type = entry.symlink_status(error).type();
    if (error) return std::nullopt;
    const bool file = type == fs::file_type::regular;
    if (is_replaced_binary_name(name, exe)) return file ? std::optional(Kind::ReplacedBinary) : std::nullopt;
    if (name == "." + app + ".lock") return file && is_abandoned_update_lock(entry.path()) ? std::optional(Kind::Lock) : std::nullopt;
    for (const StagingName& staging : staging_names(app, exe)) {
        if (!name.starts_with(staging.prefix)) continue;
        const bool kind_fits = file || (staging.may_be_folder && type == fs::file_type::directory);
        return kind_fits && abandoned_by(std::string_view(name).substr(staging.prefix.size())) ? std::optional(Kind::Staging)
                                                                                              : std::nullopt;
    }
    return std::nullopt;
}

template <typename Keep>
std::vector<fs::path> stale_entries(const fs::path& bin_dir, std::string_view app_name,
                                    foundation::platform::Platform platform, Keep keep) {
    const std::string exe = exe_file_name(app_name, platform);
    const std::string app(app_name);
    std::error_code error;
    const std::vector<fs::directory_entry> entries = foundation::files::sorted_entries(bin_dir, error);
    std::vector<fs::path> stale;
    // A folder that cannot be listed yields an empty result, not an exception.
    if (error) return stale;
    for (const fs::directory_entry& entry : entries) {
        const std::optional<Kind> kind = stale_kind(entry, app, exe);
        if (kind && keep(*kind)) stale.push_back(entry.path());
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

}  // namespace

// For exe name foo this accepts foo.old and foo.old.12, but not foo.old. with nothing after the
// dot, nor foo.old.1a.
bool is_replaced_binary_name(std::string_view name, std::string_view exe_name) {
    const std::string aside = std::string(exe_name) + ".old";
    if (name == aside) return true;
    if (!name.starts_with(aside + ".") || name.size() == aside.size() + 1) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(aside.size() + 1), name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::vector<fs::path> find_stale_files(const fs::path& bin_dir, std::string_view app_name,
                                       foundation::platform::Platform platform) {
    return stale_entries(bin_dir, app_name, platform, [](Kind) { return true; });
}

// acquire_update_lock calls this once it has created the lock. Entries that fail to delete are
// left out of the result without an error.
std::vector<fs::path> remove_abandoned_staging(const fs::path& bin_dir, std::string_view app_name,
                                               foundation::platform::Platform platform) {
    std::vector<fs::path> removed;
    for (const fs::path& staging :
         stale_entries(bin_dir, app_name, platform, [](Kind kind) { return kind == Kind::Staging; })) {
        std::error_code error;
        fs::remove_all(staging, error);
        if (!error) removed.push_back(staging);
    }
    return removed;
}

}  // namespace plumewise::framework::self_install
