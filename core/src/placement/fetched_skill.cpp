#include "plumewise/core/placement/fetched_skill.hpp"

#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/foundation/files/temp_folder.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

FetchWorkspace FetchWorkspace::create() {
    std::error_code error;
    fs::path folder = foundation::files::create_temp_folder("plumewise-fetch-", error);
    model::throw_if_failed(error);
    return FetchWorkspace(storage::TempCheckout(std::move(folder)));
}

}  // namespace plumewise::core::placement
