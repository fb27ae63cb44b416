/*
 * Gives an eval run a temporary codex home of its own and carries a changed login back at the end.
 * Preparing copies the user's auth.json into a new folder and remembers its content; restoring
 * compares against that content, writes back a difference and deletes the folder.
 * ScratchCodexHomeCell makes the home on first request and releases it once, at the latest in its
 * destructor. If no home can be made, the run goes on without isolation after a warning.
 */
#include "plumewise/agents/evals/codex_home/scratch_codex_home.hpp"

#include <system_error>

#include "plumewise/foundation/files/temp_folder.hpp"
#include "plumewise/foundation/files/atomic_file.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::codex_home {

namespace {

namespace fs = std::filesystem;

constexpr fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
// How many temporary names an atomic write may try before it gives up.
constexpr int kTempNameAttempts = 8;

void warn_not_isolated(foundation::progress::RunVoice& voice, const std::string& error) {
    voice.warning("warning: could not allocate scratch CODEX_HOME for skill isolation: " + error +
                  "; codex user scope will NOT be isolated this run");
}

/// The permission bits of the user's login file, 0600 when it has none yet.
fs::perms login_mode(const fs::path& source) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    // An atomic write puts a new file in place of the old one, so the old permissions have to be
    // read and passed along or they would be lost.
    return error || !fs::exists(status) ? kPrivateFile : status.permissions() & fs::perms::mask;
}

// Every standard exception ends as a warning here. This also runs from the cell's destructor,
// where an escaping exception would end the program.
void write_back(const ScratchCodexHome& home, const std::string& content, foundation::progress::RunVoice& voice) {
    const std::string path = home.source_auth.string();
    try {
        // Thrown only to reach the handler below, which reports it like any other failed write.
        if (!home.source_auth.has_parent_path()) throw std::runtime_error("auth.json path has no parent directory");
        foundation::files::write_file_atomically(home.source_auth, content, foundation::files::random_temp_names(".tmp"),
                                                kTempNameAttempts, login_mode(home.source_auth));
        voice.notice("notice: codex rotated its auth token during this eval run; the refreshed auth.json was copied back to " +
                     path + " so the real credential is not orphaned");
    } catch (const std::exception& error) {
        // A filesystem error's what() can repeat paths the warning already shows, so only its
        // system message is used.
        const auto* system = dynamic_cast<const fs::filesystem_error*>(&error);
        voice.warning("warning: codex auth.json changed during this eval run but writing it back to " + path + " FAILED (" +
                      (system ? system->code().message() : std::string(error.what())) +
                      "); your codex login may be invalidated \u2014 re-run `codex login` if codex stops authenticating");
    }
}

}  // namespace

// The first variable that is set decides: CODEX_HOME names the folder itself, while HOME and
// USERPROFILE get ".codex" appended. HOME=/h alone gives /h/.codex.
std::optional<fs::path> codex_home_folder(const foundation::platform::EnvironmentSnapshot& environment) {
    for (const auto& [name, below] : {std::pair{"CODEX_HOME", ""}, {"HOME", ".codex"}, {"USERPROFILE", ".codex"}}) {
        const auto found = environment.variables.find(name);
        if (found != environment.variables.end()) return *below ? fs::path(found->second) / below : fs::path(found->second);
    }
    return std::nullopt;
}

// Tells whether a folder could be dropped without losing a login. True if it has no auth.json, or
// one with the same content as the user's; a failed read gives false, as nothing is then known.
bool holds_no_other_login(const fs::path& folder, const foundation::platform::EnvironmentSnapshot& environment) {
    try {
        const std::optional<std::string> left = foundation::files::read_file_if_exists(folder / "auth.json");
        if (!left) return true;
        const std::optional<fs::path> codex_home = codex_home_folder(environment);
        // `left` holds a value here, so a missing login on the user's side compares unequal and
        // gives false.
        return codex_home && foundation::files::read_file_if_exists(*codex_home / "auth.json") == left;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// Returns no home in two cases: silently when no variable names a codex home, and with a warning
// when the folder or the login copy fails.
std::optional<ScratchCodexHome> prepare_scratch_codex_home(const foundation::platform::EnvironmentSnapshot& environment,
                                                           foundation::progress::RunVoice& voice) {
    const std::optional<fs::path> codex_home = codex_home_folder(environment);
    if (!codex_home) return std::nullopt;
    ScratchCodexHome home{.source_auth = *codex_home / "auth.json"};
    std::error_code error;
    home.folder = foundation::files::create_owned_temp_folder(kCodexHomeFolderPrefix, error);
    if (error) {
        warn_not_isolated(voice, error.message());
        return std::nullopt;
    }
    try {
        // A user without a login is no failure: seeded stays empty and the scratch home starts
        // without auth.json.
        home.seeded = foundation::files::read_file_if_exists(home.source_auth);
        if (home.seeded) {
            foundation::files::write_file_atomically(home.folder / "auth.json", *home.seeded,
                                                    foundation::files::random_temp_names(".tmp"), kTempNameAttempts,
                                                    kPrivateFile);
        }
    } catch (const fs::filesystem_error& failure) {
        // Removes the half-made folder, since no ScratchCodexHome is returned through which it
        // could be cleaned up later.
        fs::remove_all(home.folder, error);
        warn_not_isolated(voice, failure.code().message());
        return std::nullopt;
    }
    return home;
}

void restore_codex_auth(const ScratchCodexHome& home, foundation::progress::RunVoice& voice) {
    std::optional<std::string> current;
    try {
        current = foundation::files::read_file_if_exists(home.folder / "auth.json");
    } catch (const fs::filesystem_error&) {
        // An unreadable scratch login is left alone, like a missing one.
    }
    // Comparing optionals covers a first login too: nothing seeded and a file present now counts
    // as a change. An unchanged login is not written, so the user's file stays as it is by now.
    if (current && current != home.seeded) write_back(home, *current, voice);
    std::error_code ignored;
    // Removal comes last, after the login has been read and written back. A failure to remove is
    // ignored.
    fs::remove_all(home.folder, ignored);
}

// Keeps its own copy of the environment but only a reference to the voice, which has to outlive
// the cell because the destructor may still warn through it.
ScratchCodexHomeCell::ScratchCodexHomeCell(foundation::platform::EnvironmentSnapshot environment,
                                           foundation::progress::RunVoice& voice)
    : environment_(std::move(environment)), voice_(voice) {}

ScratchCodexHomeCell::~ScratchCodexHomeCell() { release(); }

// Concurrent callers share one attempt and its outcome. A failed preparation is not repeated, so
// its warning appears once.
const std::optional<ScratchCodexHome>& ScratchCodexHomeCell::get() {
    made_.call([this] { home_ = prepare_scratch_codex_home(environment_, voice_); });
    return home_;
}

void ScratchCodexHomeCell::release() {
    // The lock is held until the login is restored, so a second caller returns only after the
    // first has finished.
    const std::lock_guard lock(release_mutex_);
    if (released_) return;
    released_ = true;
    // Closes the cell: a cell never asked for stays without a home, and one being made is waited for.
    made_.call([] {});
    if (home_) restore_codex_auth(*home_, voice_);
}

}  // namespace plumewise::agents::evals::codex_home
