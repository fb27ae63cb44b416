#pragma once

// The extension point through which an embedding caller adds tools of its own to a run.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/foundation/json/json_value.hpp"

namespace plumewise::agents::runtime::config {

struct HostToolSpec {
    std::string name;
    std::optional<std::string> description;
    foundation::json::JsonValue parameters;  ///< a JSON Schema object, sent to the model unchanged
};

/// The outcome of one host tool call: the result text, or the host's error message.
struct HostToolReply {
    bool failed = false;
    std::string text;
};

/// Shared by a run and its sub-agents; both operations may be called from the run's thread only.
class HostToolProvider {
public:
    virtual ~HostToolProvider() = default;
    virtual std::vector<HostToolSpec> tools() const = 0;
    virtual HostToolReply call(const std::string& name, const nlohmann::json& arguments) const = 0;
};

}  // namespace plumewise::agents::runtime::config
