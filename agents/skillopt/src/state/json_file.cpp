/*
 * Writes JSON atomically with two-space indentation. The plain json overload puts keys in sorted
 * order, the ordered_json one keeps them in insertion order.
 */
#include "plumewise/agents/skillopt/state/json_file.hpp"

#include "plumewise/foundation/files/atomic_file.hpp"

namespace plumewise::agents::skillopt::state {

void write_json_file(const std::filesystem::path& path, const nlohmann::json& value) {
    foundation::files::write_file_atomically(path, value.dump(2));
}

void write_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value) {
    foundation::files::write_file_atomically(path, value.dump(2));
}

}  // namespace plumewise::agents::skillopt::state
