#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fetch_test_support.hpp"
#include "plumewise/core/install/install_skill.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/managed/change_refusal.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::core::install::test {

/// How a request asks for its content.
enum class Road { Online, Locked, Offline };

/// A service over a scratch project and content cache, and requests to install into it.
class InstallFixture : public ::testing::Test {
protected:
    InstallFixture() : service_(make_service()) { logging::init_logging(false); }

    std::filesystem::path project() const { return scratch_.path() / "project"; }
    std::filesystem::path cache() const { return scratch_.path() / "cache"; }

    /// A skill folder below the project with its SKILL.md and, when given, its skill-project.toml.
    std::filesystem::path write_skill(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& version = "1.0.0",
                                      const std::optional<std::string>& manifest = std::nullopt) {
        const std::filesystem::path relative = std::filesystem::path("project") / folder;
        scratch_.write(relative / "SKILL.md", skill_md(name, version));
        if (manifest) scratch_.write(relative / "skill-project.toml", *manifest);
        return scratch_.path() / relative;
    }

    InstallRequest request(model::Origin origin, Road road = Road::Online, std::optional<lock::Resolved> facts = std::nullopt,
                           std::optional<std::string> id = std::nullopt) {
        return InstallRequest{.origin = std::move(origin),
                              .groups = {},
                              .skill_id = std::move(id),
                              .locked_facts = std::move(facts),
                              .service = service_,
                              .offline = road == Road::Offline,
                              .locked = road == Road::Locked};
    }
    placement::InstalledSkill install(model::Origin origin, Road road = Road::Online,
                                       std::optional<lock::Resolved> facts = std::nullopt,
                                       std::optional<std::string> id = std::nullopt) {
        return install_skill(request(std::move(origin), road, std::move(facts), std::move(id)), gate_);
    }

    plumewise::testing::ScratchDir scratch_;
    service::PlumewiseService service_;
    const managed::ChangeGate gate_{nullptr};

private:
    service::PlumewiseService make_service() {
        service::ServiceConfig config;
        config.storage_path = project() / "skills";
        config.watch_paths = {config.storage_path};
        config.hot_reload_enabled = false;
        config.cache_dir = cache();
        return service::PlumewiseService::create(config).with_project_root(project());
    }
};

}  // namespace plumewise::core::install::test
