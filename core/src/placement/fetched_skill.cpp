/*
 * Makes the scratch folder of a fetch and hands it to a TempCheckout inside the returned
 * workspace; a failed creation throws before either is built.
 */
#include "plumewise/core/placement/fetched_skill.hpp"

#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/storage/package_scratch.hpp"

namespace plumewise::core::placement {

namespace fs = std::filesystem;

FetchWorkspace FetchWorkspace::create() {
    std::error_code error;
    fs::path folder = storage::create_package_scratch(storage::kFetchScratchPrefix, error);
    model::throw_if_failed(error);
    return FetchWorkspace(storage::TempCheckout(std::move(folder)));
}

}  // namespace plumewise::core::placement
