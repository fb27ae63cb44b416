#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "plumewise/core/index/openai_embedding_provider.hpp"
#include "plumewise/core/service/plumewise_service.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::search::test {

inline std::string skill_md(const std::string& name, const std::string& description, const std::string& extra = "") {
    return "---\nname: " + name + "\ndescription: " + description + "\n" + extra + "---\nBody\n";
}

/// A skills folder in a scratch folder and services over it, initialised so that every skill
/// written before the call is registered.
class SkillsFolder {
public:
    SkillsFolder() { std::filesystem::create_directories(skills()); }

    std::filesystem::path skills() const { return scratch_.path() / "skills"; }
    const testing::ScratchDir& scratch() const { return scratch_; }
    std::filesystem::path add_skill(const std::string& folder, const std::string& text) const {
        return scratch_.write(std::filesystem::path("skills") / folder / "SKILL.md", text);
    }

    /// With `base_url`, embedding settings for that endpoint (and so a skill index); with
    /// `provider` also the service's embedding provider.
    std::shared_ptr<service::PlumewiseService> service(const std::optional<std::string>& base_url = std::nullopt,
                                              bool provider = false) const {
        service::ServiceConfig config;
        config.storage_path = skills();
        config.watch_paths = {};
        config.hot_reload_enabled = false;
        config.cache_dir = scratch_.path() / "cache";
        if (base_url) config.embedding = service::EmbeddingSettings{*base_url, "test-model", std::nullopt};
        auto made = std::make_shared<service::PlumewiseService>(service::PlumewiseService::create(config));
        std::ostringstream warnings;
        made->initialize(warnings);
        if (base_url && provider) {
            made->attach_embedding_provider(std::make_shared<index::OpenAiEmbeddingProvider>(*base_url, "m", "key"));
        }
        return made;
    }

private:
    testing::ScratchDir scratch_;
};

}  // namespace plumewise::core::search::test
