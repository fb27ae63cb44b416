#pragma once

// The storage behind Node handles: every node of a document once, children by index.

#include <cstdint>
#include <string>
#include <vector>

#include "plumewise/core/yaml/yaml_node.hpp"

namespace plumewise::core::yaml {

struct NodeData {
    Node::Type type;
    std::string tag;
    std::string text;
    /// Elements of a sequence; keys and values in turn for a mapping.
    std::vector<std::uint32_t> children;
};

struct Tree {
    std::vector<NodeData> nodes;
};

}  // namespace plumewise::core::yaml
