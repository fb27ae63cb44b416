/*
 * Parses one YAML text through libyaml's events into a flat array of nodes that name their
 * children by index. The loading loop pulls one event at a time and hands it to the builder, which
 * keeps a stack of open collections and attaches each finished node to the one on top. An alias
 * adds the index of the anchored node, not a copy. Beside each node runs a tally of its size once
 * aliases are followed, so a small text that would expand too far is refused before a reader walks
 * it.
 */
#include "plumewise/core/yaml/yaml_loader.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "yaml/yaml_tree.hpp"

namespace plumewise::core::yaml {
namespace {

// Counts saturate instead of wrapping: a billion laughs must stay a large number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares by subtraction, which cannot wrap, before the sum is taken.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

/// What one node becomes when every alias below it is followed.
struct Expansion {
    // A node counts itself: a scalar is 1 node of height 0, and a sequence of two scalars has 3
    // nodes and height 1.
    std::uint64_t nodes = 1;
    std::uint64_t bytes = 0;
    std::uint64_t height = 0;  // collections from this node down, itself included
};

std::string position(const yaml_mark_t& mark) {
    // libyaml counts lines and columns from 0, while the message counts from 1.
    return "line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

std::string parser_message(const yaml_parser_t& parser) {
    if (parser.error == YAML_MEMORY_ERROR) return "out of memory";
    std::string message = parser.problem ? parser.problem : "invalid YAML";
    message += " at " + position(parser.problem_mark);
    if (parser.context) message = std::string(parser.context) + " at " + position(parser.context_mark) + ": " + message;
    return message;
}

std::string text_of(const yaml_char_t* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

class LibyamlParser {
public:
    explicit LibyamlParser(std::string_view text) {
        if (!yaml_parser_initialize(&parser_)) throw std::bad_alloc();
        // libyaml keeps a pointer to the text and makes no copy, so the text must outlive the
        // parser.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~LibyamlParser() { yaml_parser_delete(&parser_); }
    // A copy would lead two destructors to free the same parser state.
    LibyamlParser(const LibyamlParser&) = delete;
    LibyamlParser& operator=(const LibyamlParser&) = delete;

    /// The next event, which the caller hands back through `release`.
    void next(yaml_event_t& event) {
        if (!yaml_parser_parse(&parser_, &event)) throw read_error(parser_message(parser_));
    }

private:
    yaml_parser_t parser_{};
};

class EventGuard {
public:
    explicit EventGuard(yaml_event_t& event) : event_(event) {}
    ~EventGuard() { yaml_event_delete(&event_); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

private:
    yaml_event_t& event_;
};

/// Builds the document from the events in order. Anchors are registered when their node starts,
/// so an alias to a collection that is still open is seen for the cycle it is.
class DocumentBuilder {
public:
    explicit DocumentBuilder(std::size_t text_size) : text_size_(text_size) {}

    /// Takes one event; false once the stream has ended.
    bool take(const yaml_event_t& event) {
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
                return false;
            case YAML_DOCUMENT_START_EVENT:
                // Refused at the start of the second document, before its top node could replace
                // root_.
                if (++documents_ > 1) throw read_error("more than one YAML document; expected exactly one");
                break;
            case YAML_SCALAR_EVENT: {
                const auto& scalar = event.data.scalar;
                // Without a written tag, "?" marks a plain scalar, whose type depends on its text,
                // and "!" a quoted or block scalar, which is a string. kind_of relies on this
                // difference.
                std::string tag = scalar.tag ? text_of(scalar.tag) : scalar.style == YAML_PLAIN_SCALAR_STYLE ? "?" : "!";
                const std::uint32_t index = add_node(Node::Type::Scalar, std::move(tag), scalar.anchor);
                // Copied by length, because an escaped NUL inside a quoted scalar would cut a C
                // string short.
                tree_->nodes[index].text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
                // Set before attach, which adds the tally to the parent at once and does not come
                // back for later changes.
                expansions_[index].bytes = scalar.length;
                attach(index);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                open(Node::Type::Sequence, event.data.sequence_start.tag, event.data.sequence_start.anchor);
                break;
            case YAML_MAPPING_START_EVENT:
                open(Node::Type::Mapping, event.data.mapping_start.tag, event.data.mapping_start.anchor);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                close();
                break;
            case YAML_ALIAS_EVENT:
                attach(aliased(text_of(event.data.alias.anchor)));
                break;
            default:
                break;
        }
        return true;
    }

    std::optional<Node> finish() const {
        // No node was attached, as for a text of blanks or comments.
        if (!root_) return std::nullopt;
        // One check at the root is enough, since its tally takes in the whole tree below it.
        check_expansion(expansions_[*root_]);
        return Node(tree_, *root_);
    }

private:
    std::uint32_t add_node(Node::Type type, std::string tag, const yaml_char_t* anchor) {
        if (tree_->nodes.size() >= kMaxNodes) {
            throw read_error("the document holds more than " + std::to_string(kMaxNodes) + " nodes");
        }
        const auto index = static_cast<std::uint32_t>(tree_->nodes.size());
        tree_->nodes.push_back({type, std::move(tag), {}, {}});
        // Grows in step with the node array, so one index serves both.
        expansions_.emplace_back();
        // A repeated anchor name is bound to the newer node, so an alias means the latest
        // definition before it.
        if (anchor) anchors_[text_of(anchor)] = index;
        return index;
    }

    void open(Node::Type type, const yaml_char_t* tag, const yaml_char_t* anchor) {
        // The stack holds the collections around the new one, so exactly kMaxNesting levels are
        // accepted.
        if (open_.size() >= kMaxNesting) {
            throw read_error("collections nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        // The node is stored and its anchor registered now, but it joins its parent only in
        // close(), when its own tally is complete.
        const std::uint32_t index = add_node(type, tag ? text_of(tag) : "?", anchor);
        expansions_[index].height = 1;
        open_.push_back(index);
    }

    void close() {
        const std::uint32_t index = open_.back();
        // Popped before attach, which takes the top of the stack as the parent; otherwise the
        // collection would become its own child.
        open_.pop_back();
        attach(index);
    }

    std::uint32_t aliased(const std::string& anchor) const {
        const auto found = anchors_.find(anchor);
        if (found == anchors_.end()) throw read_error("alias *" + anchor + " names no anchor defined before it");
        // In "&a [*a]" the sequence is registered as a and still open when the alias arrives, so
        // it is found on the stack. Letting it through would make a cycle that tree walks never
        // leave.
        if (std::find(open_.begin(), open_.end(), found->second) != open_.end()) {
            throw read_error("alias *" + anchor + " refers to a node that contains it");
        }
        return found->second;
    }

    void attach(std::uint32_t child) {
        if (open_.empty()) {
            root_ = child;
            return;
        }
        const std::uint32_t parent = open_.back();
        // Children are added in event order, so a mapping's list alternates key and value;
        // Node::entries() depends on that.
        tree_->nodes[parent].children.push_back(child);
        Expansion& into = expansions_[parent];
        const Expansion& from = expansions_[child];
        // With a as [x, y], which counts 3 nodes, the sequence [*a, *a] counts 1 + 3 + 3 = 7,
        // though it adds just one stored node.
        into.nodes = saturating_add(into.nodes, from.nodes);
        into.bytes = saturating_add(into.bytes, from.bytes);
        into.height = std::max(into.height, from.height + 1);
        // An alias may put a deep node deep down: the nesting limit holds for what it expands to.
        if (into.height > kMaxNesting) {
            throw read_error("collections nested deeper than " + std::to_string(kMaxNesting) +
                                " levels once aliases are followed");
        }
    }

    void check_expansion(const Expansion& expansion) const {
        const std::uint64_t own_nodes = tree_->nodes.size();
        // The larger value is the limit: a small document may use aliases up to the fixed minimum,
        // a large one in proportion to its own size.
        const std::uint64_t max_nodes = std::max<std::uint64_t>(kExpansionFactor * own_nodes, kMinExpansionNodes);
        const std::uint64_t max_bytes = std::max<std::uint64_t>(kExpansionFactor * text_size_, kMinExpansionBytes);
        if (expansion.nodes > max_nodes) {
            throw read_error("aliases expand the document to more than " + std::to_string(max_nodes) + " nodes");
        }
        if (expansion.bytes > max_bytes) {
            throw read_error("aliases expand the document to more than " + std::to_string(max_bytes) +
                                " bytes of scalars");
        }
    }

    std::size_t text_size_;
    // Shared with the Node that finish() returns, which keeps the tree alive after the builder is
    // gone.
    std::shared_ptr<Tree> tree_ = std::make_shared<Tree>();
    std::vector<Expansion> expansions_;
    // Indices of the collections started but not yet ended, outermost first.
    std::vector<std::uint32_t> open_;
    std::unordered_map<std::string, std::uint32_t> anchors_;
    std::optional<std::uint32_t> root_;
    int documents_ = 0;
};

}  // namespace

std::optional<Node> load_single_document(std::string_view text) {
    // Failed allocations and oversized containers are turned into read errors, so callers meet
    // them in the same form as bad YAML.
    try {
        LibyamlParser parser(text);
        DocumentBuilder builder(text.size());
        for (;;) {
            yaml_event_t event;
            parser.next(event);
            // Made once next() has succeeded and before take(), which may throw. The event's
            // memory is freed at the end of each turn, so the builder copies what it keeps.
            const EventGuard guard(event);
            if (!builder.take(event)) break;
        }
        return builder.finish();
    } catch (const std::bad_alloc&) {
        throw read_error("out of memory");
    } catch (const std::length_error& error) {
        throw read_error(error.what());
    }
}

}  // namespace plumewise::core::yaml
