#include "plumewise/core/placement/fetched_skill.hpp"

#include "model/io_failure.hpp"
#include "model/temp_folder.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

FetchWorkspace FetchWorkspace::create() {
    std::error_code error;
    fs::path folder = create_temp_folder("plumewise-fetch-", error);
    throw_if_failed(error);
    return FetchWorkspace(storage::TempCheckout(std::move(folder)));
}

}  // namespace plumewise::core::placement
