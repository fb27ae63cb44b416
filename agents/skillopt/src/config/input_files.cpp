/*
 * Answers whether an input path exists and reads a whole file as UTF-8 text, turning read failures
 * into SkilloptError.
 */
#include "plumewise/agents/skillopt/config/input_files.hpp"

#include <system_error>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::skillopt::config {

// The error_code overload does not throw on a failed lookup: it returns false, so a path that
// cannot be examined counts as missing.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::string read_text_file(const std::filesystem::path& path) {
    std::string content;
    try {
        content = foundation::files::read_file(path);
    } catch (const std::filesystem::filesystem_error& error) {
        throw SkilloptError::text_read(error.code().message());
    }
    if (!foundation::text::is_valid_utf8(content)) throw SkilloptError::text_read("stream did not contain valid UTF-8");
    return content;
}

}  // namespace plumewise::agents::skillopt::config
