#include "plumewise/framework/command/app_errors.hpp"

namespace plumewise::framework {

AppError AppError::command_not_found(std::string_view name) {
    return {Kind::CommandNotFound, "Command '" + std::string(name) + "' not found"};
}

AppError AppError::chat_feature_disabled() {
    return {Kind::ChatFeatureDisabled, "CHAT_FEATURE_DISABLED: `chat` is not part of this build"};
}

AppError AppError::not_available(std::string_view command_line) {
    std::string message = "'";
    message.append(command_line).append("' is not available yet in this build");
    return {Kind::NotAvailable, message};
}

std::string_view AppError::code() const noexcept {
    switch (kind_) {
        case Kind::CommandNotFound: return {};
        case Kind::ChatFeatureDisabled: return "CHAT_FEATURE_DISABLED";
        case Kind::NotAvailable: return "NOT_AVAILABLE";
    }
    return {};
}

}  // namespace plumewise::framework
