// The project manifest reader over any text: a manifest or a manifest parse error, nothing else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plumewise/core/model/file_errors.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plumewise::core::manifest;
    try {
        parse_project_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const plumewise::core::ServiceError& error) {
        if (!plumewise::core::model::parse_error_message(error)) throw;
    }
    return 0;
}
