/*
 * Finishes an install once the binary is in place: it writes shell completion files, assembles the
 * receipt and creates the Windows uninstall entry. The shared InstallReport links these steps.
 * write_completions adds the files it wrote and its notes to the report, and merged_receipt later
 * reads those files from it, so completions have to run first. The registry step returns its key
 * for the caller to store in the receipt. Failures that the completion and registry steps expect
 * end up as notes in the report, so they do not undo an install that already worked.
 */
#include "self_install/install_extras.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/process/child_process.hpp"
#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/replace_binary.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// The shell name has two uses: it is the last argument of the completion command and the start of
// the note when that shell fails.
struct CompletionTarget {
    std::string shell;
    fs::path file;
};

// Without a home folder the list is empty even when both XDG variables are set. With home /home/u,
// app "demo" and no XDG variables, bash gets
// /home/u/.local/share/bash-completion/completions/demo.
std::vector<CompletionTarget> completion_targets(const SelfInstallContext& context) {
    if (context.is_windows() || !context.home_dir) return {};
    const fs::path data_home = context.env("XDG_DATA_HOME").value_or((*context.home_dir / ".local/share").string());
    const fs::path config_home = context.env("XDG_CONFIG_HOME").value_or((*context.home_dir / ".config").string());
    std::vector<CompletionTarget> targets{{"bash", data_home / "bash-completion/completions" / context.app_name}};
    // The error_code overload keeps a missing or unreadable fish folder from throwing; either one
    // just means that fish gets no file.
    std::error_code error;
    if (fs::is_directory(config_home / "fish", error)) {
        targets.push_back({"fish", config_home / "fish/completions" / (context.app_name + ".fish")});
    }
    return targets;
}

// Splits at blanks only and knows no quoting, so an argument that itself contains a blank cannot
// be expressed. Runs of blanks give no empty words: "cli  completions" yields "cli", then an empty
// span at index 4 is skipped, then "completions".
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        // For the last word find returns npos, which min clamps to the text size; start then
        // becomes size + 1 and the loop ends.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The failure of one completion file, or none when it was written.
std::optional<std::string> write_completion(const SelfInstallContext& context, const fs::path& binary,
                                            const CompletionTarget& target, std::chrono::milliseconds limit) {
    // The binary that was just installed is run directly from an argument list, so its path needs
    // no shell quoting. Its stderr is discarded and only the captured stdout can reach the
    // completion file.
    foundation::process::ChildCommand command{.argv = {binary.string()}, .stderr_mode = foundation::process::Output::Discard,
                                  .time_limit = limit};
    // Dereferences completion_command, so the caller must have checked that it is set;
    // write_completions does this before its loop.
    for (std::string& word : words_of(*context.completion_command)) command.argv.push_back(std::move(word));
    command.argv.push_back(target.shell);
    foundation::process::ChildResult result;
    try {
        result = foundation::process::run_child(command);
    } catch (const foundation::process::ProcessError& error) {
        return system_text(error.error());
    }
    // A timeout gets its own text before the general status check. The limit is cut to whole
    // seconds, so 2500 ms reads as "2s".
    if (result.ending == foundation::process::Ending::TimedOut) {
        return "timed out after " + std::to_string(limit.count() / 1000) + "s";
    }
    // Empty output counts as a failure even after a successful exit; otherwise an existing
    // completion file would be replaced by an empty one.
    if (!result.succeeded() || result.out.empty()) return "completion command exited with " + result.status.describe();
    try {
        // The completions folder need not exist yet. Creating it and writing the file share one
        // handler, so a filesystem error from either becomes the returned text.
        fs::create_directories(target.file.parent_path());
        foundation::files::write_file_atomically(target.file, result.out);
    } catch (const fs::filesystem_error& error) {
        return system_text(error.code());
    }
    return std::nullopt;
}

// Keeps the existing order and searches the list as it grows, so repeats inside the added items
// collapse too: [a, b] with [b, c, c] becomes [a, b, c]. The item type needs an equality operator.
template <typename Item>
void append_new(std::vector<Item>& list, const std::vector<Item>& added) {
    for (const Item& item : added) {
        if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
    }
}

// An explicit publisher wins, then the owner part of a GitHub repo, then the app name. "acme/tool"
// gives "acme"; a repo text without a slash is used whole, because substr accepts npos as its
// length.
std::string publisher_of(const SelfInstallContext& context, const SelfInstallSettings& settings) {
    if (settings.publisher) return *settings.publisher;
    if (const auto* github = std::get_if<GithubReleaseSource>(&settings.source)) {
        return github->repo.substr(0, github->repo.find('/'));
    }
    return context.app_name;
}

// A registry DWORD is stored with the lowest byte first, so the bytes are built by shifting
// instead of copying the integer's memory, and the host's byte order does not matter. The value 1
// becomes 1, 0, 0, 0.
std::error_code set_dword(Registry& registry, std::string_view key, std::string_view name, std::uint32_t value) {
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
    return registry.set_value(key, name, kRegDword, bytes);
}

}  // namespace

// Cuts at the first blank only, so "demo cli self" becomes "cli self". A command of a single word
// comes back unchanged.
std::string self_words(const SelfInstallContext& context) {
    const std::size_t blank = context.self_command.find(' ');
    return blank == std::string::npos ? context.self_command : context.self_command.substr(blank + 1);
}

// Needs report.binary_path to point at the placed binary, since that is the program being run. The
// limit applies to each shell's run separately, not to all of them together.
void write_completions(const SelfInstallContext& context, InstallReport& report, std::chrono::milliseconds limit) {
    if (!context.completion_command) {
        report.notes.emplace_back("completions are enabled but the completion command is disabled");
        return;
    }
    for (const CompletionTarget& target : completion_targets(context)) {
        // One shell's failure does not stop the next. Only files that were really written enter
        // report.completions, and with that the receipt.
        if (auto failure = write_completion(context, report.binary_path, target, limit)) {
            report.notes.push_back(target.shell + " completions not written: " + *failure);
        } else {
            report.completions.push_back(target.file);
        }
    }
}

InstallReceipt merged_receipt(const SelfInstallContext& context, const SelfInstallSettings& settings,
                              const InstallOptions& options, const InstallReport& report,
                              const std::optional<InstallReceipt>& old) {
    // Method, source, version and paths describe the present install; of these first fields only
    // the channel carries over, with "stable" as the start value. apps_and_features stays unset
    // here because the registry entry is written after this call.
    InstallReceipt receipt{
        .app = context.app_name,
        .version = report.version,
        .target = std::string(target_triple()),
        .channel = old ? old->channel : "stable",
        .bin_dir = report.bin_dir,
        .binary_path = report.binary_path,
        .method = options.from_bootstrap ? InstallMethod::Script : InstallMethod::SelfInstall,
        .source = {.origin = settings.source, .tag_prefix = settings.tag_prefix,
                   .asset_template = settings.asset_template},
        .installed_at = utc_timestamp_now(),
        .system = options.system,
    };
    if (old) {
        // The old records come first and the new ones are appended below, so edits made by earlier
        // installs stay listed although this run did not repeat them.
        receipt.modified_path = old->modified_path;
        receipt.completions = old->completions;
        std::error_code error;
        // The version to roll back to is only worth naming while its binary is there.
        if (fs::is_regular_file(prev_binary_path(report.binary_path), error)) {
            receipt.previous_version = old->previous_version;
            receipt.previous_sha256 = old->previous_sha256;
        }
    }
    // Repeating an install that reports the same edits or files adds no second copy of a record.
    append_new(receipt.modified_path, report.path.outcome.records);
    append_new(receipt.completions, report.completions);
    return receipt;
}

std::optional<std::string> write_apps_and_features(const SelfInstallContext& context,
                                                   const SelfInstallSettings& settings, InstallReport& report,
                                                   Registry& registry) {
    // The key sits under a root taken from the context, with one subkey per app name, so a
    // repeated install writes to the same entry.
    const std::string key = context.uninstall_key_root + "\\" + context.app_name;
    const std::string exe = display_path(report.binary_path);
    // The writes are held as callables so that they run one by one and can stop early. The key
    // must be created first, since the later entries set values in it. The lambdas capture locals
    // by reference and must not outlive this function.
    const std::vector<std::function<std::error_code()>> writes = {
        [&] { return registry.create_key(key); },
        [&] { return registry.set_string(key, "DisplayName", context.app_name); },
        [&] { return registry.set_string(key, "DisplayVersion", report.version); },
        [&] { return registry.set_string(key, "Publisher", publisher_of(context, settings)); },
        [&] { return registry.set_string(key, "DisplayIcon", exe); },
        [&] {
            // The quotes keep a path with blanks together as one program name: "C:\My
            // Apps\demo.exe" cli self uninstall.
            return registry.set_string(key, "UninstallString", "\"" + exe + "\" " + self_words(context) + " uninstall");
        },
        [&] { return registry.set_string(key, "InstallLocation", display_path(report.bin_dir)); },
        [&] { return set_dword(registry, key, "NoModify", 1); },
        [&] { return set_dword(registry, key, "NoRepair", 1); },
    };
    // The first error ends the sequence with one note. Returning no key keeps the receipt from
    // recording an entry that is incomplete.
    for (const auto& write : writes) {
        if (const std::error_code error = write()) {
            report.notes.push_back("no Apps & Features entry: " + system_text(error));
            return std::nullopt;
        }
    }
    return key;
}

}  // namespace plumewise::framework::self_install
