#include "plumewise/agents/skillopt/config/skillopt_error.hpp"

#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

namespace plumewise::agents::skillopt::config {

SkilloptError SkilloptError::refusal(const std::string& message) { return {Kind::Refusal, message}; }

SkilloptError SkilloptError::text_read(const std::string& reason) { return {Kind::TextRead, reason}; }

SkilloptError SkilloptError::io(std::error_code code, const std::string& message) { return {Kind::Io, message, code}; }

SkilloptError SkilloptError::io(const std::filesystem::filesystem_error& error) {
    return io(error.code(), sdk::hooks::describe_file_error(error));
}

}  // namespace plumewise::agents::skillopt::config
