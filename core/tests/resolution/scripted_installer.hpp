#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/resolution/dependency_resolution.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::resolution::test {

/// A repository origin in the repository "main" unless another is named.
inline model::Origin repository_origin(const std::string& skill, const std::optional<std::string>& requirement = {},
                                const std::string& repo = "main") {
    return model::RepositoryOrigin{repo, skill,
                            requirement ? std::optional(model::parse_version_requirement(*requirement)) : std::nullopt};
}

inline placement::DependencyRequest needs(const std::string& id, const std::optional<std::string>& requirement = {}) {
    return placement::DependencyRequest{repository_origin(id, requirement), id, {}};
}

inline ResolutionRoot root(const std::string& id, std::vector<std::string> groups = {}) {
    return ResolutionRoot{repository_origin(id), std::move(groups), id, std::nullopt};
}

/// The short form of an origin in call logs: "main/x ^1.0", a git URL, a local path.
inline std::string describe(const model::Origin& origin) {
    if (const auto* repository = origin.get_if<model::RepositoryOrigin>()) {
        std::string text = repository->repo + "/" + repository->skill;
        if (repository->version) text += " " + repository->version->to_string();
        return text;
    }
    if (const auto* git = origin.get_if<model::GitOrigin>()) return git->url;
    if (const auto* local = origin.get_if<model::LocalOrigin>()) return local->path.string();
    return origin.get_if<model::ZipUrlOrigin>()->url;
}

/// An installer that answers from a script: each source (a repository skill name, a git or ZIP
/// URL, a local path) gives a skill id, the versions on offer and the dependencies it declares.
/// A repository origin gets the highest offered version its requirement admits; a locked or
/// offline install with locked facts gets the locked version, as a restore from the lock would.
/// Each installed skill is a real folder with a SKILL.md in its own fetch workspace. Every call is
/// logged in order. With `install_local_side_by_side`, local origins may be installed on helper
/// threads, as the service's installer lets them.
class ScriptedInstaller final : public SkillInstaller {
public:
    explicit ScriptedInstaller(service::PlumewiseService& service) : service_(service) {}

    struct Answer {
        std::string id;
        std::vector<std::string> versions{"1.0.0"};
        std::vector<placement::DependencyRequest> dependencies;
    };

    /// The repository skill `id` (in any repository) declaring `dependencies`.
    void offer(const std::string& id, std::vector<placement::DependencyRequest> dependencies = {},
               std::vector<std::string> versions = {"1.0.0"}) {
        offer_source(id, {id, std::move(versions), std::move(dependencies)});
    }
    void offer_source(const std::string& source, Answer answer) { answers_.insert_or_assign(source, std::move(answer)); }
    void fail_install(const std::string& source, ServiceError error) { install_failures_.emplace(source, std::move(error)); }
    void fail_refresh(const std::string& repo, ServiceError error) { refresh_failures_.emplace(repo, std::move(error)); }
    /// Failures that are no ServiceError, which end a walk at once.
    void crash_install(const std::string& source, std::string what) { install_crashes_.emplace(source, std::move(what)); }
    void install_local_side_by_side() { side_by_side_ = true; }

    /// "refresh main/x ^1.0" and "install main/x ^1.0" lines, in call order.
    const std::vector<std::string>& calls() const { return calls_; }

    service::PlumewiseService& service() override { return service_; }

    void refresh_repository_versions(const install::InstallRequest& request,
                                     install::RefreshBookkeeping& bookkeeping) override {
        const auto* repository = request.origin.get_if<model::RepositoryOrigin>();
        if (repository == nullptr || !bookkeeping.attempted.insert(repository->repo).second) return;
        calls_.push_back("refresh " + describe(request.origin));
        if (const auto failure = refresh_failures_.find(repository->repo); failure != refresh_failures_.end()) {
            throw failure->second;
        }
        bookkeeping.refreshed.insert(repository->repo);
    }

    placement::InstalledSkill install_skill(const install::InstallRequest& request) override {
        {
            const std::lock_guard guard(calls_mutex_);
            calls_.push_back("install " + describe(request.origin));
        }
        const std::string source = source_of(request.origin);
        if (const auto crash = install_crashes_.find(source); crash != install_crashes_.end()) {
            throw std::runtime_error(crash->second);
        }
        if (const auto failure = install_failures_.find(source); failure != install_failures_.end()) {
            throw failure->second;
        }
        const auto answer = answers_.find(source);
        if (answer == answers_.end()) throw ServiceError::custom("nothing scripted for '" + source + "'");
        const std::string version = version_for(request, answer->second);
        return installed(request.origin, answer->second, version);
    }

    bool installs_side_by_side(const install::InstallRequest& request) const override {
        return side_by_side_ && request.origin.kind() == model::Origin::Kind::Local;
    }

private:
    static std::string source_of(const model::Origin& origin) {
        if (const auto* repository = origin.get_if<model::RepositoryOrigin>()) return repository->skill;
        return describe(origin);
    }

    static std::string version_for(const install::InstallRequest& request, const Answer& answer) {
        if (request.locked_facts && (request.locked || request.offline)) return request.locked_facts->version;
        const auto* repository = request.origin.get_if<model::RepositoryOrigin>();
        if (repository == nullptr || !repository->version) return answer.versions.back();
        std::optional<std::string> best;
        for (const std::string& version : answer.versions) {
            if (repository->version->matches(foundation::semver::Version::parse(version))) best = version;
        }
        if (!best) throw ServiceError::custom("no version of '" + answer.id + "' matches the requirement");
        return *best;
    }

    static placement::InstalledSkill installed(const model::Origin& origin, const Answer& answer, const std::string& version) {
        placement::FetchWorkspace workspace = placement::FetchWorkspace::create();
        const std::filesystem::path skill_dir = workspace.path() / "skill";
        std::filesystem::create_directories(skill_dir);
        std::ofstream(skill_dir / "SKILL.md") << "---\nname: " << answer.id << "\nversion: " << version
                                               << "\ndescription: Scripted\n---\n";
        return placement::InstalledSkill{origin, placement::FetchedSkill{skill_dir, lock::Resolved{version, std::nullopt, std::nullopt},
                                                   std::move(workspace)},
                              answer.id, answer.dependencies};
    }

    service::PlumewiseService& service_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, ServiceError> install_failures_;
    std::map<std::string, ServiceError> refresh_failures_;
    std::map<std::string, std::string> install_crashes_;
    bool side_by_side_ = false;
    std::mutex calls_mutex_;
    std::vector<std::string> calls_;
};

/// A service over scratch folders, for the requests the walk builds.
inline service::PlumewiseService scratch_service(const testing::ScratchDir& scratch) {
    service::ServiceConfig config;
    config.storage_path = scratch.path() / "skills";
    config.watch_paths = {config.storage_path};
    config.hot_reload_enabled = false;
    config.cache_dir = scratch.path() / "cache";
    return service::PlumewiseService::create(std::move(config));
}

}  // namespace plumewise::core::resolution::test
