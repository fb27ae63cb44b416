/*
 * Guards and reads run folder files for the views, turning failures into SkilloptError so that
 * callers need not handle raw filesystem exceptions. The folder check tests existence only, not
 * that the path is a directory.
 */
#include "runs/run_dir_files.hpp"

#include <system_error>

#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::skillopt::runs {

using config::SkilloptError;

void require_run_dir(const std::filesystem::path& run_dir) {
    if (!config::entry_exists(run_dir)) {
        throw SkilloptError::run_dir_missing(run_dir);
    }
}

std::string read_or_io_error(const std::filesystem::path& path) {
    try {
        return foundation::files::read_file(path);
    } catch (const std::filesystem::filesystem_error& error) {
        throw SkilloptError::io(error);
    }
}

}  // namespace plumewise::agents::skillopt::runs
