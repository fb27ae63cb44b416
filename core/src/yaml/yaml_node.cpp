/*
 * Gives read access to the flat node array through light handles, each made of a shared tree and
 * an index. Handles for children are created on request and share ownership of the tree, so a
 * child stays usable after its parent handle is gone.
 */
#include "plumewise/core/yaml/yaml_node.hpp"

#include "yaml/yaml_tree.hpp"

namespace plumewise::core::yaml {

Node Node::empty_mapping() {
    auto tree = std::make_shared<Tree>();
    tree->nodes.push_back({Type::Mapping, "?", {}, {}});
    return Node(std::move(tree), 0);
}

Node::Type Node::type() const { return tree_->nodes[index_].type; }

const std::string& Node::scalar() const { return tree_->nodes[index_].text; }

const std::string& Node::tag() const { return tree_->nodes[index_].tag; }

std::vector<Node> Node::elements() const {
    std::vector<Node> elements;
    // Another kind of node gives an empty list, not an error, so callers that must refuse it test
    // the type themselves.
    if (!is_sequence()) return elements;
    const std::vector<std::uint32_t>& children = tree_->nodes[index_].children;
    elements.reserve(children.size());
    for (const std::uint32_t child : children) elements.emplace_back(tree_, child);
    return elements;
}

std::vector<std::pair<Node, Node>> Node::entries() const {
    std::vector<std::pair<Node, Node>> entries;
    if (!is_mapping()) return entries;
    const std::vector<std::uint32_t>& children = tree_->nodes[index_].children;
    entries.reserve(children.size() / 2);
    // Children alternate key and value: four of them give two pairs, and the bound keeps the
    // value's index inside the list.
    for (std::size_t i = 0; i + 1 < children.size(); i += 2) {
        entries.emplace_back(Node(tree_, children[i]), Node(tree_, children[i + 1]));
    }
    return entries;
}

}  // namespace plumewise::core::yaml
