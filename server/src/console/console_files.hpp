#pragma once

// The console's files as the build embedded them (a generated source defines the list).

#include <span>
#include <string_view>

namespace plumewise::server::console {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

std::span<const EmbeddedFile> embedded_console_files();

}  // namespace plumewise::server::console
