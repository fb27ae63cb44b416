#pragma once

// A scratch codex home for the isolated codex trials of one eval run: a private temporary folder
// seeded with a copy of the user's codex login, so the user's own codex skills stay out of the
// trials while codex can still log in. At the end a login that codex refreshed meanwhile is
// copied back, so the user's real credential is never orphaned.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/foundation/platform/once.hpp"
#include "plumewise/foundation/platform/platform_dirs.hpp"
#include "plumewise/foundation/progress/run_voice.hpp"

namespace plumewise::agents::evals::codex_home {

struct ScratchCodexHome {
    std::filesystem::path folder;       ///< mode 0700, removed on release
    std::filesystem::path source_auth;  ///< the user's <codex home>/auth.json
    std::optional<std::string> seeded;  ///< what was copied; none when the user had no login file
};

/// The name of a scratch codex home in the temporary folder, followed by its run's process
/// (foundation::files::create_owned_temp_folder).
inline constexpr std::string_view kCodexHomeFolderPrefix = "plumewise-codex-home-";

/// Whether the scratch codex home `folder` of a run that ended without restoring it holds no
/// login but the user's own: none, or the same bytes as the user's auth.json. Otherwise it may
/// hold the only valid login, one codex refreshed during that run.
bool holds_no_other_login(const std::filesystem::path& folder,
                          const foundation::platform::EnvironmentSnapshot& environment);

/// CODEX_HOME, else HOME/.codex, else USERPROFILE/.codex; none without any of them.
std::optional<std::filesystem::path> codex_home_folder(const foundation::platform::EnvironmentSnapshot& environment);

/// Never fails: none without a codex home (silently) or when the scratch home cannot be made (with
/// the warning said through `voice`). The login copy gets mode 0600.
std::optional<ScratchCodexHome> prepare_scratch_codex_home(const foundation::platform::EnvironmentSnapshot& environment,
                                                           foundation::progress::RunVoice& voice);

/// Copies a changed (or newly created) scratch login back to the user's, atomically and with the
/// source's mode (0600 when there was none), and says so through `voice`; then removes the scratch
/// folder. A failure is a warning, never an error.
void restore_codex_auth(const ScratchCodexHome& home, foundation::progress::RunVoice& voice);

/// The trial runner's once-only cell: the first isolated codex trial makes the home, the others
/// wait for it and share it. Released at most once: by release(), or when the cell is destroyed,
/// also on an error path.
class ScratchCodexHomeCell {
public:
    ScratchCodexHomeCell(foundation::platform::EnvironmentSnapshot environment, foundation::progress::RunVoice& voice);
    ~ScratchCodexHomeCell();
    ScratchCodexHomeCell(const ScratchCodexHomeCell&) = delete;
    ScratchCodexHomeCell& operator=(const ScratchCodexHomeCell&) = delete;

    const std::optional<ScratchCodexHome>& get();
    /// Restores and removes the home now; for the end of the run and its interrupt.
    void release();

private:
    foundation::platform::EnvironmentSnapshot environment_;
    foundation::progress::RunVoice& voice_;
    foundation::platform::Once made_;
    std::mutex release_mutex_;
    std::optional<ScratchCodexHome> home_;
    bool released_ = false;
};

}  // namespace plumewise::agents::evals::codex_home
