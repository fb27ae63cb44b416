#pragma once

#include <filesystem>
#include <utility>

namespace plumewise::core::index {

/// The skill index kept in a database file. Making one opens and creates nothing; the database is
/// opened by the operations that need it.
class VectorIndexService {
public:
    explicit VectorIndexService(std::filesystem::path database_path) : database_path_(std::move(database_path)) {}

    const std::filesystem::path& database_path() const { return database_path_; }

private:
    std::filesystem::path database_path_;
};

}  // namespace plumewise::core::index
