/*
 * Reads a table into a record through callbacks registered per key. Callers first register keys
 * with `bind` or `ignore`, then call `read`, which runs the matching callback for each entry and
 * afterwards looks for required keys that are absent.
 */
#include "plumewise/core/toml/record_reader.hpp"

namespace plumewise::core::toml {

RecordReader::RecordReader(const Node& node, std::string_view expected, UnknownKeys unknown)
    : table_(node.table(expected)), unknown_(unknown) {}

// An empty callback makes the key known without reading it, so it is not reported as unknown.
void RecordReader::ignore(std::string_view key) { bind(key, false, nullptr); }

void RecordReader::bind(std::string_view key, bool required, std::function<void(const Node&)> read) {
    bindings_.push_back({std::string(key), required, std::move(read)});
}

// If a key is bound twice, the first binding gets the value.
const RecordReader::Binding* RecordReader::find(std::string_view key) const {
    for (const Binding& binding : bindings_)
        if (binding.key == key) return &binding;
    return nullptr;
}

void RecordReader::read() {
    for (const auto& entry : table_.entries()) {
        const Binding* binding = find(entry.key);
        if (binding == nullptr) {
            if (unknown_ == UnknownKeys::Skip) continue;
            std::vector<std::string_view> accepted;
            for (const Binding& known : bindings_) accepted.push_back(known.key);
            throw TomlReadError::unknown_field(entry.key, accepted, entry.key_position);
        }
        if (binding->read) binding->read(entry.value);
    }
    // Runs after the entries, so an unknown key or a bad value is reported before a missing field.
    for (const Binding& binding : bindings_)
        if (binding.required && !table_.find(binding.key)) table_.fail_missing_field(binding.key);
}

}  // namespace plumewise::core::toml
