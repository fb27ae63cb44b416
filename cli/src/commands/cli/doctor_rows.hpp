#pragma once

// The report of `cli doctor`: one row per check of the invocation's configuration, in a fixed
// order, and its text and JSON forms. Built from plain inputs so that it never touches the disk
// beyond probing the skills directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/service/service_config.hpp"

namespace plumewise::cli::cli {

/// Skip: the check does not apply here (an install check of a binary not installed by itself).
enum class CheckStatus { Pass, Warn, Fail, Skip };

struct DoctorRow {
    std::string check;
    CheckStatus status = CheckStatus::Pass;
    std::string message;

    friend bool operator==(const DoctorRow&, const DoctorRow&) = default;
};

/// A configured repository as far as its credentials go: the variable that holds its token, or
/// none when it needs no token variable (no authentication, or a credential command).
struct RepositoryCredentialNeed {
    std::uint32_t priority = 0;
    std::optional<std::string> token_variable;
};

/// What the checks look at.
struct DoctorInputs {
    std::filesystem::path skills_dir;
    bool global = false;
    std::optional<std::filesystem::path> project_root;
    std::optional<core::service::EmbeddingSettings> embedding;
    std::vector<RepositoryCredentialNeed> repositories;
};

/// Whether an environment variable is set to valid text (the empty text counts as set). Only
/// the answer is used: a value is never read into the report.
using VariableIsSet = std::function<bool(std::string_view name)>;

/// The process's environment.
bool environment_variable_is_set(std::string_view name);

/// skills_dir, scope, project_toml (without `global`), embedding_config, api_key,
/// repository_credentials.
std::vector<DoctorRow> doctor_rows(const DoctorInputs& inputs, const VariableIsSet& is_set);

/// One array of {check, message, status} objects, indented by two blanks.
std::string render_doctor_json(const std::vector<DoctorRow>& rows);

/// The heading, one line per row, an empty line and the summary line.
std::vector<std::string> render_doctor_text(const std::vector<DoctorRow>& rows);

}  // namespace plumewise::cli::cli
