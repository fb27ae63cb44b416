#pragma once

// The nodes of one YAML document as the reader built it from the parser's events. An alias is the
// node its anchor names, shared rather than copied, so a document never grows past what was read.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plumewise::core::yaml {

struct Tree;

/// A handle on one node of a document; copies are cheap and keep the document alive.
class Node {
public:
    enum class Type { Scalar, Sequence, Mapping };

    /// An empty mapping, standing for a document that holds no node at all.
    static Node empty_mapping();

    Type type() const;
    bool is_scalar() const { return type() == Type::Scalar; }
    bool is_sequence() const { return type() == Type::Sequence; }
    bool is_mapping() const { return type() == Type::Mapping; }

    /// The text of a scalar, unquoted and unescaped; empty for a collection.
    const std::string& scalar() const;
    /// The node's tag as written, resolved to its full form; without one "!" for a quoted scalar
    /// and "?" for anything else.
    const std::string& tag() const;
    /// The elements of a sequence; none for other nodes.
    std::vector<Node> elements() const;
    /// The keys and values of a mapping in document order, repeated keys included; none for other nodes.
    std::vector<std::pair<Node, Node>> entries() const;

    Node(std::shared_ptr<const Tree> tree, std::uint32_t index) : tree_(std::move(tree)), index_(index) {}

private:
    std::shared_ptr<const Tree> tree_;
    std::uint32_t index_;
};

}  // namespace plumewise::core::yaml
