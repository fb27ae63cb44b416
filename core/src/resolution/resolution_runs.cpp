#include "plumewise/core/resolution/resolution_runs.hpp"

#include "plumewise/core/install/install_skill.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::resolution {

namespace {

/// The install steps of the core, run against one service, every skill asked of one managed
/// gate: loading the user's managed context costs far more than judging a skill against it.
class ServiceInstaller final : public SkillInstaller {
public:
    explicit ServiceInstaller(service::PlumewiseService& service) : service_(service), gate_(nullptr) {}

    service::PlumewiseService& service() override { return service_; }
    void refresh_repository_versions(const install::InstallRequest& request,
                                     install::RefreshBookkeeping& bookkeeping) override {
        install::refresh_repository_versions(request, bookkeeping);
    }
    placement::InstalledSkill install_skill(const install::InstallRequest& request) override {
        install::InstallRequest asked = request;
        asked.git_refs = &git_refs_;
        return install::install_skill(asked, gate_);
    }
    // A local folder or archive is only read and copied into a workspace of its own (and
    // published to the cache, which takes concurrent writers); other origins reach the network
    // and shared records, so they keep their turn.
    bool installs_side_by_side(const install::InstallRequest& request) const override {
        return request.origin.kind() == model::Origin::Kind::Local;
    }

private:
    service::PlumewiseService& service_;
    const managed::ChangeGate gate_;
    // One resolution asks each remote about each ref once, however many skills share it.
    install::GitRefMemo git_refs_;
};

}  // namespace

ResolutionOutcome run_resolution(const std::vector<ResolutionRoot>& roots, service::PlumewiseService& service,
                                 const LockedFacts& locked_facts, std::uint32_t depth_limit, bool offline) {
    ServiceInstaller installer(service);
    return resolve_dependencies(roots, installer, locked_facts, nullptr, depth_limit, offline, false);
}

namespace {

/// Runs `resolve` on a fresh service whose storage folders are new temporary folders.
template <typename Resolve>
ResolutionOutcome on_new_service(const service::ServiceConfig& config,
                                 std::shared_ptr<repository::RepositoryManager> repositories, Resolve resolve) {
    // Declared before the service, so that they are removed after it is gone.
    const placement::FetchWorkspace skills_folder = placement::FetchWorkspace::create();
    const placement::FetchWorkspace watched_folder = placement::FetchWorkspace::create();
    service::ServiceConfig isolated = config;
    isolated.storage_path = skills_folder.path();
    isolated.watch_paths = {watched_folder.path()};

    service::PlumewiseService service = service::PlumewiseService::create(std::move(isolated));
    service.attach_repository_manager(std::move(repositories));
    service.initialize();
    return resolve(service);
}

}  // namespace

ResolutionOutcome resolve_with_new_service(const std::vector<ResolutionRoot>& roots, const service::ServiceConfig& config,
                                           std::shared_ptr<repository::RepositoryManager> repositories,
                                           const LockedFacts& locked_facts, std::uint32_t depth_limit) {
    return on_new_service(config, std::move(repositories), [&](service::PlumewiseService& service) {
        return run_resolution(roots, service, locked_facts, depth_limit, false);
    });
}

ResolutionOutcome resolve_pinned_with_new_service(const std::vector<ResolutionRoot>& roots,
                                                  const service::ServiceConfig& config,
                                                  std::shared_ptr<repository::RepositoryManager> repositories,
                                                  const LockedGraph& nodes, std::uint32_t depth_limit) {
    return on_new_service(config, std::move(repositories), [&](service::PlumewiseService& service) {
        return resolve_with_pinned_origins(roots, service, nodes, depth_limit, false);
    });
}

ResolutionOutcome resolve_with_pinned_origins(const std::vector<ResolutionRoot>& roots, service::PlumewiseService& service,
                                              const LockedGraph& nodes, std::uint32_t depth_limit, bool offline,
                                              bool exactly_locked) {
    LockedFacts locked_facts;
    for (const auto& [id, node] : nodes) locked_facts.emplace(id, node.resolved);
    ServiceInstaller installer(service);
    return resolve_dependencies(roots, installer, locked_facts, &nodes, depth_limit, offline, true, exactly_locked);
}

}  // namespace plumewise::core::resolution
