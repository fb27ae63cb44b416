#pragma once

// The user-folder table in the form managed mode walks it.

#include "plumewise/core/managed/agent_folder_table.hpp"

namespace plumewise::agents::sdk::catalog {

core::managed::AgentFolderTable managed_agent_folder_table();

}  // namespace plumewise::agents::sdk::catalog
