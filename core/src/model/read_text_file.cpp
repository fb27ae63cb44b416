#include "model/read_text_file.hpp"

#include "model/io_failure.hpp"
#include "plumewise/framework/files/read_file.hpp"

namespace plumewise::core {

std::string read_text_file(const std::filesystem::path& path) {
    try {
        return framework::files::read_file(path);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw_io(failure.code());
    }
}

}  // namespace plumewise::core
