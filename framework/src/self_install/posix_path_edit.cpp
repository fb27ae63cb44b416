/*
 * Puts a folder on PATH for POSIX shells and fish. It writes an `env` script into the folder,
 * sources that script from start-up files in the home folder, and adds a fish snippet where fish
 * has a configuration folder. Files are compared with the wanted content first, so a repeated run
 * changes nothing and returns no records. The records name what this run changed. A failure throws
 * and leaves the earlier edits on disk.
 */
#include <optional>
#include <string>
#include <system_error>

#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/framework/self_install/path_changes.hpp"
#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/foundation/text/lines.hpp"

namespace plumewise::framework::self_install {

namespace fs = std::filesystem;

namespace {

// Single quotes keep every character of the folder literal, whatever it holds.
std::string sh_literal(std::string_view text) {
    std::string out = "'";
    // A quote cannot be escaped inside sh single quotes, so the word is closed and reopened around
    // it: a'b becomes 'a'\''b'.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// In fish, unlike sh, a backslash escapes inside single quotes, so quotes and backslashes both get
// one: a'b becomes 'a\'b'.
std::string fish_literal(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string env_file_text(const fs::path& bin_dir) {
    // The script wraps PATH in colons so that first, middle and last entries match alike:
    // /usr/bin:/opt/x is searched as :/usr/bin:/opt/x: for :/opt/x:. The quotes also keep
    // characters such as * literal in the case pattern.
    const std::string folder = sh_literal(display_path(bin_dir));
    return "#!/bin/sh\n"
           "# Puts " + display_path(bin_dir) + " in front of PATH unless it is there already.\n"
           "case \":${PATH}:\" in\n"
           "    *:" + folder + ":*) ;;\n"
           "    *) export PATH=" + folder + ":\"$PATH\" ;;\n"
           "esac\n";
}

// PATH is a list in fish, so `contains` compares whole entries. The -- keeps a folder that starts
// with a dash from being read as an option.
std::string fish_conf_text(const fs::path& bin_dir) {
    const std::string folder = fish_literal(display_path(bin_dir));
    return "if not contains -- " + folder + " $PATH\n"
           "    set -gx PATH " + folder + " $PATH\n"
           "end\n";
}

std::optional<std::string> existing_text(const fs::path& file) {
    try {
        return foundation::files::read_file_if_exists(file);
    } catch (const fs::filesystem_error& error) {
        throw SelfInstallError::io("cannot read", file, system_text(error.code()));
    }
}

void write_text(const fs::path& file, std::string_view content) {
    try {
        foundation::files::write_file_atomically(file, content);
    } catch (const fs::filesystem_error& error) {
        throw SelfInstallError::io("cannot write", file, system_text(error.code()));
    }
}

// Writes `content` to `file` unless it holds exactly that; whether it wrote.
bool write_when_different(const fs::path& file, const std::string& content) {
    // A missing file is an empty optional, which equals no string, so it is written even for empty
    // content.
    if (existing_text(file) == content) return false;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) throw SelfInstallError::io("cannot create", file.parent_path(), system_text(error));
    write_text(file, content);
    return true;
}

// A start-up file kept by a dotfile manager is often a link: the edit goes to the file it names.
fs::path edited_file(const fs::path& file) {
    std::error_code error;
    if (!fs::is_symlink(file, error)) return file;
    const fs::path target = fs::canonical(file, error);
    // A link that cannot be resolved, such as one whose target is gone, is used under its own
    // path.
    return error ? file : target;
}

// Appends `line` to the start-up file unless a line of it reads so already; whether it did.
bool append_line(const fs::path& file, const std::string& line, bool create) {
    const fs::path target = edited_file(file);
    std::optional<std::string> content = existing_text(target);
    // A missing file is left missing unless the caller asked for it to be created.
    if (!content && !create) return false;
    std::string text = content.value_or(std::string{});
    // Whole lines must match exactly. The same command indented or quoted differently counts as
    // absent and is added again.
    for (const std::string_view present : foundation::text::split_lines(text)) {
        if (present == line) return false;
    }
    // Without this newline the addition would run into an unfinished last line and spoil both.
    if (!text.empty() && text.back() != '\n') text += '\n';
    write_text(target, text + line + "\n");
    return true;
}

std::optional<fs::path> config_home(const SelfInstallContext& context) {
    if (const auto xdg = context.env("XDG_CONFIG_HOME")) return fs::path(*xdg);
    if (context.home_dir) return *context.home_dir / ".config";
    return std::nullopt;
}

}  // namespace

std::vector<PathModification> posix_path_edit(const SelfInstallContext& context, const fs::path& bin_dir) {
    std::vector<PathModification> records;
    const fs::path env_file = bin_dir / "env";
    if (write_when_different(env_file, env_file_text(bin_dir))) records.push_back(EnvFileEdit{.file = env_file});
    if (context.home_dir) {
        const std::string line = ". " + shell_quoted(display_path(env_file));
        // .profile is created when missing; the other two are edited if they exist.
        for (const auto& [name, create] : {std::pair{".profile", true}, {".bashrc", false}, {".zshenv", false}}) {
            const fs::path file = *context.home_dir / name;
            // The record keeps the path under home, even when the edit went to a link's target.
            if (append_line(file, line, create)) records.push_back(RcLineEdit{.file = file, .line = line});
        }
    }
    std::error_code error;
    // A failed lookup counts as no fish folder and skips the step without an error.
    if (const auto config = config_home(context); config && fs::is_directory(*config / "fish", error)) {
        const fs::path file = *config / "fish/conf.d" / (context.app_name + ".fish");
        if (write_when_different(file, fish_conf_text(bin_dir))) records.push_back(FishConfEdit{.file = file});
    }
    return records;
}

}  // namespace plumewise::framework::self_install
