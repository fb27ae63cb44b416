#pragma once

// Installing one skill that the dependency resolution selected: its repository's versions are
// brought up to date first, then its content is fetched online, pinned to what skills.lock
// recorded, or restored from the content cache alone when offline.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/install/fetch_origin.hpp"
#include "plumewise/core/install/fetch_step_text.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::core::service {
class PlumewiseService;
}

namespace plumewise::core::managed {
class ChangeGate;
}

namespace plumewise::core::install {

/// One skill to install, as the resolution asks for it.
struct InstallRequest {
    model::Origin origin;
    std::vector<std::string> groups;
    /// The id the content must have; none: whatever it declares.
    std::optional<std::string> skill_id;
    /// The facts skills.lock recorded for the skill.
    std::optional<lock::Resolved> locked_facts;
    service::PlumewiseService& service;
    /// No network: content comes from the content cache (local folders excepted).
    bool offline = false;
    /// Follow the lock: the content must be exactly the locked revision.
    bool locked = false;
    /// Restore the lock alone (`--lock`): a ZIP URL that serves other bytes now is restored from a
    /// cached artifact holding the locked content, as offline.
    bool exactly_locked = false;
    /// The git refs the operation resolved so far; none: the request resolves its own.
    GitRefMemo* git_refs = nullptr;
    /// Named by the user just now (see resolution::ResolutionRoot).
    NewSource new_source = NewSource::None;
    /// Which of the command's skills this is, for its progress line.
    std::optional<FetchPosition> position;
};

/// What one resolution run has refreshed, so that each repository is refreshed at most once.
struct RefreshBookkeeping {
    /// Every repository a refresh was tried for, whether it worked or not.
    std::set<std::string> attempted;
    /// The repositories refreshed successfully, under their resolved names.
    std::set<std::string> refreshed;
};

/// Brings the versions of a repository skill up to date in its repository's cached index,
/// unless the request is offline or locked, names one exact version, or its repository was
/// already tried in this run. Throws ServiceError.
void refresh_repository_versions(const InstallRequest& request, RefreshBookkeeping& bookkeeping);

/// The installed skill of the request, by the road its flags choose, asked of `gate`, which the
/// operation keeps for all its skills. Throws ServiceError.
/// Despite its name it places nothing: the content is fetched into the content cache and checked,
/// and the caller's change places it later (project_apply/project_apply.cpp, then
/// placement/place_skill.cpp).
placement::InstalledSkill install_skill(const InstallRequest& request, const managed::ChangeGate& gate);

/// The locked facts a locked or offline install needs: a content digest, and a commit for git;
/// an editable local skill needs none. Throws ServiceError (Validation) naming `label`.
void check_locked_facts(model::Origin::Kind kind, bool editable, const lock::Resolved& locked, std::string_view label);

}  // namespace plumewise::core::install
