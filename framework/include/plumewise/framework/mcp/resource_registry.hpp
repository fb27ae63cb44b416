#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::framework::mcp {

/// What a resource provider read.
struct McpResourceContents {
    enum class Kind { Text, Blob };
    Kind kind = Kind::Text;
    std::string content;  ///< base64 text for a blob
    std::optional<std::string> mime_type;
    nlohmann::json meta;  ///< entries copied into `_meta` when an object
};

class McpResourceProvider {
public:
    virtual ~McpResourceProvider() = default;
    /// Nothing when the provider has no content for `uri`.
    virtual std::optional<McpResourceContents> read(const std::string& uri) const = 0;
};

struct McpResourceEntry {
    std::string uri;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> mime_type;
    std::shared_ptr<const McpResourceProvider> provider;
};

/// The resources a serving command registers, by exact URI and by URI prefix. Shared by every
/// session of a run; safe to use from several threads.
class McpResourceRegistry {
public:
    void add_exact(std::string uri, std::shared_ptr<const McpResourceEntry> entry);
    void add_prefix(std::string prefix, std::shared_ptr<const McpResourceEntry> entry);

    bool empty() const;
    /// Exact entries in URI order, then prefix entries in registration order.
    std::vector<std::shared_ptr<const McpResourceEntry>> entries() const;
    /// The exact entry, else the matching prefix entry with the longest prefix (the later one
    /// among equal lengths); null without a match.
    std::shared_ptr<const McpResourceEntry> find(const std::string& uri) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<const McpResourceEntry>> exact_;
    std::vector<std::pair<std::string, std::shared_ptr<const McpResourceEntry>>> prefixes_;
};

}  // namespace plumewise::framework::mcp
