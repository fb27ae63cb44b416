/*
 * Loads a checks file from disk and reports trouble in one error type. Reading and the UTF-8 test
 * come first and fail as Read; parsing follows and fails as Parse. The kind also chooses the
 * wording of the message.
 */
#include "plumewise/agents/evals/checks/load_checks.hpp"

#include "checks/checks_toml.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::evals::checks {

namespace fs = std::filesystem;

namespace {

std::string display(ChecksLoadError::Kind kind, const std::string& detail) {
    return kind == ChecksLoadError::Kind::Read ? "EVAL_CHECKS_INVALID: Failed to read checks file: " + detail
                                               : "EVAL_CHECKS_INVALID: Failed to parse checks TOML: " + detail;
}

std::string read_checks_text(const fs::path& path) {
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& failure) {
        // Keeps the system's reason alone; the exception's own text would add more around it.
        throw ChecksLoadError(ChecksLoadError::Kind::Read, failure.code().message());
    }
    if (!foundation::text::is_valid_utf8(text)) {
        throw ChecksLoadError(ChecksLoadError::Kind::Read, "stream did not contain valid UTF-8");
    }
    return text;
}

}  // namespace

ChecksLoadError::ChecksLoadError(Kind kind, std::string detail)
    : errors::EvalFailure(display(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

ChecksFile load_checks_file(const fs::path& path) {
    const std::string text = read_checks_text(path);
    try {
        return parse_checks_toml(text);
    } catch (const core::ServiceError& failure) {
        // ServiceError covers more than TOML. Only a TOML read error becomes a Parse failure; the
        // others go on unchanged.
        if (failure.kind() != core::ServiceError::Kind::TomlRead) throw;
        throw ChecksLoadError(ChecksLoadError::Kind::Parse, failure.what());
    }
}

// The whole file is still parsed, so a bad judge table fails this call even though only the checks
// are returned.
std::vector<CheckDefinition> load_checks(const fs::path& path) { return load_checks_file(path).check; }

}  // namespace plumewise::agents::evals::checks
