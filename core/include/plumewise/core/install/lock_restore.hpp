#pragma once

// The steps around a fetch that make an install reproduce skills.lock: pinning an origin to the
// locked revision, restoring content from the content cache alone when offline, and the last step
// of every install road, which checks that the content is the skill asked for (and, with locked
// facts, exactly the locked one) and reads the dependencies it declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/install/fetch_origin.hpp"
#include "plumewise/core/lock/resolved.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/placement/fetched_skill.hpp"

namespace plumewise::core::install {

/// A git origin at the locked commit (url and subdir kept), a repository origin requiring exactly
/// the locked version; other origins unchanged. The locked facts of a git origin carry a commit.
/// Throws ServiceError Validation "locked repository skill '{label}' has an invalid version:
/// {error}".
model::Origin pin_origin_to_locked_facts(const model::Origin& origin, const lock::Resolved& locked, std::string_view label);

/// The skill of `origin` in the content cache, where it lies, without network, git or cache
/// writes (a local origin is simply fetched): a ZIP URL by its recorded validator, a repository skill
/// at `facts.version`, a git origin at `facts.commit_hash`. The result carries the declared
/// version, the facts' commit and the content digest. Throws ServiceError: Config "offline cache
/// has no verified artifact for ZIP URL '{url}'", "required offline artifact is missing from the
/// cache: {identity}", "No repositories configured"; the read failures.
placement::FetchedSkill restore_offline(const FetchContext& context, const model::Origin& origin, const lock::Resolved& facts);

/// The fetched content as an installed skill: refused under another id than `requested`, asked
/// of the managed `gate` (the only time its placement is), checked against `locked` when given,
/// with the dependencies its skill-project.toml declares. Throws ServiceError Validation "origin
/// for '{requested}' produced skill '{found}'; refusing to install under the wrong identity", the
/// manifest's errors, and those of the gate, verify_locked_facts and load_skill_dependencies.
/// It runs after every fetch, locked or not: without `locked` only the lock's checks are skipped.
placement::InstalledSkill restore_from_lock(const FetchContext& context, const model::Origin& origin,
                                             placement::FetchedSkill fetched,
                                             const std::optional<std::string>& requested,
                                             const std::optional<lock::Resolved>& locked, const managed::ChangeGate& gate);

/// Whether the fetched content is the locked one: the same version, the same commit when one
/// was locked, and (except for an editable local skill, which may change at any time) the
/// locked checksum, recomputed in the locked form when the texts differ. Throws ServiceError
/// Validation naming `label`, or a digest failure.
void verify_locked_facts(std::string_view label, model::Origin::Kind kind, bool editable, const lock::Resolved& locked,
                         const lock::Resolved& fetched, const std::filesystem::path& skill_dir);

}  // namespace plumewise::core::install
