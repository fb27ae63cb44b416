/*
 * Builds an IndexedSkillRow from column texts, whichever RowColumns supplies them, and turns their
 * failures into one kind of error.
 */
#include "index/row_conversion.hpp"

#include <exception>
#include <string>

#include "index/embedding_json.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::index {

IndexedSkillRow convert_row(const RowColumns& columns) {
    try {
        IndexedSkillRow row;
        row.id = columns.text(0);
        row.skill_path = columns.text(1);
        row.frontmatter = nlohmann::json::parse(columns.text(2));
        row.embedding = embedding_from_json(columns.text(3));
        row.file_hash = columns.text(4);
        row.updated_at = time::parse_rfc3339(columns.text(5));
        return row;
    } catch (const std::exception& error) {
        // Unreadable columns, malformed JSON, a bad embedding and a bad time all arrive here, so
        // callers handle one error type.
        throw ServiceError::custom(std::string("Failed to parse skill: ") + error.what());
    }
}

}  // namespace plumewise::core::index
