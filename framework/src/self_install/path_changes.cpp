/*
 * Decides whether PATH may be changed for an install folder, makes the change, and words the
 * result. decide_and_edit_path calls decide, which stops at the first reason against an edit and
 * otherwise goes on to the Windows registry or to posix_path_edit. The hint for the current shell
 * is added after that. path_report_lines later renders the decision without touching the system.
 * An outcome of Modified with no records means the setup was already there from before.
 */
#include "plumewise/framework/self_install/path_changes.hpp"

#include <system_error>

#include "plumewise/framework/self_install/install_probes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// What a double-quoted word would expand or end, in sh and in PowerShell.
constexpr std::string_view kShellUnsafe = "\"$`\\\n";
// The backslash is missing here because PowerShell reads it as an ordinary character, so a plain
// Windows folder can stay in double quotes.
constexpr std::string_view kPowerShellUnsafe = "\"$`\n";

bool paste_unsafe(std::string_view text, std::string_view unsafe) {
    return text.find_first_of(unsafe) != std::string_view::npos;
}

// Works in one pass and does not scan inserted text again. That matters because the replacements
// used for a single quote contain single quotes themselves.
std::string replaced_all(std::string_view text, char from, std::string_view to) {
    std::string out;
    for (const char c : text) {
        if (c == from) {
            out.append(to);
        } else {
            out += c;
        }
    }
    return out;
}

// The part of `bin_dir` below `home`, component by component; none when it is not below it.
std::optional<fs::path> below_home(const fs::path& bin_dir, const fs::path& home) {
    // Empty components, such as the one a trailing slash leaves, are skipped on both sides. With
    // home /home/a/, the folder /home/a/.local/bin gives .local/bin, and /home/a gives an empty
    // path, which is not the same as none. Components are compared as written; links and ".." are
    // not resolved.
    auto at = bin_dir.begin();
    for (const fs::path& part : home) {
        if (part.empty()) continue;
        while (at != bin_dir.end() && at->empty()) ++at;
        if (at == bin_dir.end() || *at != part) return std::nullopt;
        ++at;
    }
    fs::path rest;
    for (; at != bin_dir.end(); ++at) {
        if (!at->empty()) rest /= *at;
    }
    return rest;
}

std::string posix_path_line(const SelfInstallContext& context, const fs::path& bin_dir) {
    const std::string plain = display_path(bin_dir);
    if (context.home_dir) {
        if (const std::optional<fs::path> rest = below_home(bin_dir, *context.home_dir)) {
            const std::string rest_text = rest->generic_string();
            // Checking the part below home is enough: the shell does not expand the value of $HOME
            // a second time inside double quotes. If that part is unsafe, the full path is used
            // below.
            if (!paste_unsafe(rest_text, kShellUnsafe)) {
                return "export PATH=\"" + (rest_text.empty() ? "$HOME" : "$HOME/" + rest_text) + ":$PATH\"";
            }
        }
    }
    // Pasted text must never run: a folder that the shell would expand goes in single quotes.
    if (paste_unsafe(plain, kShellUnsafe)) return "export PATH=" + shell_quoted(plain) + ":\"$PATH\"";
    return "export PATH=\"" + plain + ":$PATH\"";
}

std::string powershell_path_line(const fs::path& bin_dir) {
    const std::string plain = display_path(bin_dir);
    // The ";" goes inside the single quotes with the folder, while $env:Path stays outside them,
    // where PowerShell still expands it.
    if (paste_unsafe(plain, kPowerShellUnsafe)) return "$env:Path = " + powershell_quoted(plain + ";") + " + $env:Path";
    return "$env:Path = \"" + plain + ";$env:Path\"";
}

PathOutcome not_modified(std::string reason) {
    return {.kind = PathOutcome::Kind::NotModified, .records = {}, .reason = std::move(reason)};
}

PathOutcome windows_user_path_edit(const SelfInstallContext& context, const fs::path& bin_dir,
                                   const WindowsPathSeams& seams) {
    const std::string entry = display_path(bin_dir);
    const std::string& key = context.user_environment_key;
    // create_key and write_user_path return an error code, while reading may throw
    // std::system_error. Both end in the one `error` checked after the block.
    std::error_code error = seams.registry.create_key(key);
    if (!error) {
        try {
            std::vector<std::string> entries = read_user_path(seams.registry, key);
            // A shorter list after filtering means the folder is already an entry. Returning no
            // records keeps this run from claiming an entry it did not add.
            if (filter_user_path_entries(entries, entry).size() != entries.size()) {
                return {.kind = PathOutcome::Kind::Modified};
            }
            entries.push_back(entry);
            error = write_user_path(seams.registry, seams.broadcast, key, entries);
        } catch (const std::system_error& failure) {
            error = failure.code();
        }
    }
    if (error) throw SelfInstallError::io("cannot add to the user Path", bin_dir, system_text(error));
    return {.kind = PathOutcome::Kind::Modified, .records = {WindowsUserPathEdit{.key = key, .entry = entry}}};
}

PathOutcome decide(const SelfInstallContext& context, const fs::path& bin_dir, PathOptions options,
                   const std::optional<WindowsPathSeams>& windows) {
    // This branch returns in both cases, so a --system install does not reach any edit.
    if (options.system) {
        if (is_on_path(context, bin_dir)) return {.kind = PathOutcome::Kind::AlreadyOnPath};
        return not_modified("--system: the system PATH is the administrator's");
    }
    if (options.unmanaged) return not_modified("--unmanaged");
    if (options.no_modify_path) return not_modified("--no-modify-path");
    // The presence of the variable counts, not its value: CI=false prevents the edit too.
    if (context.env("CI")) return not_modified("CI is set");
    if (!context.stdout_is_terminal) return not_modified("stdout is not a terminal");
    // Asked after the refusals, so with --no-modify-path the outcome is NotModified even for a
    // folder that is on PATH. decide_and_edit_path therefore asks again before it gives a hint.
    if (is_on_path(context, bin_dir)) return {.kind = PathOutcome::Kind::AlreadyOnPath};
    if (context.is_windows()) {
        // Throwing here avoids reporting a change that could not be made.
        if (!windows) throw SelfInstallError::io("cannot add to the user Path", bin_dir, "no registry");
        return windows_user_path_edit(context, bin_dir, *windows);
    }
    return {.kind = PathOutcome::Kind::Modified, .records = posix_path_edit(context, bin_dir)};
}

std::string describe(const PathModification& record) {
    if (const auto* env = std::get_if<EnvFileEdit>(&record)) return "created " + display_path(env->file);
    if (const auto* fish = std::get_if<FishConfEdit>(&record)) return "created " + display_path(fish->file);
    if (const auto* rc = std::get_if<RcLineEdit>(&record)) return display_path(rc->file) + ": " + rc->line;
    // The last alternative is taken without a test. A new PathModification type needs its own
    // branch above, or std::get throws std::bad_variant_access.
    const auto& windows = std::get<WindowsUserPathEdit>(record);
    return "HKCU\\" + windows.key + "\\Path += " + windows.entry;
}

}  // namespace

// Double quotes serve as long as nothing in the text is special inside them. Otherwise single
// quotes are used, and a quote within the text closes the word, adds an escaped quote and reopens
// it: it's $5 becomes 'it'\''s $5'.
std::string shell_quoted(std::string_view text) {
    if (!paste_unsafe(text, kShellUnsafe)) return "\"" + std::string(text) + "\"";
    return "'" + replaced_all(text, '\'', "'\\''") + "'";
}

// PowerShell writes a single quote inside single quotes by doubling it: a'$b becomes 'a''$b'.
std::string powershell_quoted(std::string_view text) {
    if (!paste_unsafe(text, kPowerShellUnsafe)) return "\"" + std::string(text) + "\"";
    return "'" + replaced_all(text, '\'', "''") + "'";
}

std::string shell_path_line(const SelfInstallContext& context, const fs::path& bin_dir) {
    return context.is_windows() ? powershell_path_line(bin_dir) : posix_path_line(context, bin_dir);
}

PathDecision decide_and_edit_path(const SelfInstallContext& context, const fs::path& bin_dir, PathOptions options,
                                  const std::optional<WindowsPathSeams>& windows) {
    // decide also carries out the edit, so it must run once and before the hint is chosen.
    PathDecision decision{.outcome = decide(context, bin_dir, options, windows)};
    // A Modified outcome gets the hint even without records, because the shell that is already
    // running keeps its old PATH. A NotModified one gets it when the folder is not on PATH.
    const bool hinted = decision.outcome.kind == PathOutcome::Kind::Modified ||
                        (decision.outcome.kind == PathOutcome::Kind::NotModified && !is_on_path(context, bin_dir));
    if (hinted) decision.shell_hint = shell_path_line(context, bin_dir);
    return decision;
}

std::vector<std::string> path_report_lines(const PathDecision& decision, const fs::path& bin_dir) {
    const std::string shown = display_path(bin_dir);
    std::vector<std::string> lines;
    const PathOutcome& outcome = decision.outcome;
    // The records separate the two Modified cases: changes made now, or a setup found in place.
    if (outcome.kind == PathOutcome::Kind::Modified && !outcome.records.empty()) {
        lines.push_back("PATH: added " + shown + " via:");
        for (const PathModification& record : outcome.records) lines.push_back("  " + describe(record));
    } else if (outcome.kind == PathOutcome::Kind::Modified) {
        lines.push_back("PATH: " + shown + " is already set up");
    } else if (outcome.kind == PathOutcome::Kind::AlreadyOnPath) {
        lines.push_back("PATH: " + shown + " is already on PATH");
    } else {
        lines.push_back("PATH: not modified (" + outcome.reason + ")");
    }
    if (decision.shell_hint) lines.push_back("  to use it in this shell now: " + *decision.shell_hint);
    return lines;
}

}  // namespace plumewise::framework::self_install
