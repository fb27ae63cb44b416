/*
 * Builds the folder path for an epoch and creates the folder, accepting one that already exists.
 */
#include "plumewise/agents/skillopt/state/epoch_dir.hpp"

#include <string>

namespace plumewise::agents::skillopt::state {

std::filesystem::path epoch_dir(const std::filesystem::path& run_dir, std::uint32_t epoch) {
    std::string number = std::to_string(epoch);
    // Pads to at least two digits: 3 gives epoch_03, 100 gives epoch_100.
    if (number.size() < 2) number.insert(0, "0");
    std::filesystem::path folder = run_dir / ("epoch_" + number);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace plumewise::agents::skillopt::state
