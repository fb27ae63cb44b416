#include "plumewise/framework/mcp/mcp_error.hpp"

namespace plumewise::framework::mcp {

nlohmann::json McpError::to_json() const {
    nlohmann::json error = {{"code", code_}, {"message", what()}};
    if (data_) error["data"] = *data_;
    return error;
}

}  // namespace plumewise::framework::mcp
