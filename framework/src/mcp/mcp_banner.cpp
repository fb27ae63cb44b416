#include "plumewise/framework/mcp/mcp_banner.hpp"

namespace plumewise::framework::mcp {

void mcp_banner(const McpBannerInfo&, bool, bool) {}

}  // namespace plumewise::framework::mcp
