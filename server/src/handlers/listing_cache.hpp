#pragma once

// The serialised skill listing, kept until the registry changes: the listing is a function of
// the registry's records alone, and serialising a thousand skills costs far more than answering.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/core/service/skill_manager.hpp"

namespace plumewise::server::handlers {

class ListingCache {
public:
    using Serialise = std::function<std::string(const std::vector<core::model::SkillDefinition>&)>;

    explicit ListingCache(Serialise serialise) : serialise_(std::move(serialise)) {}

    /// The serialised listing of `registry`: the kept text when it was made from the same
    /// revision, else a fresh one, kept unless a newer revision's text is kept already.
    std::string body(const core::service::RegistryRevision& registry);

private:
    Serialise serialise_;
    std::mutex mutex_;
    std::optional<std::uint64_t> revision_;
    std::shared_ptr<const std::string> body_;
};

}  // namespace plumewise::server::handlers
