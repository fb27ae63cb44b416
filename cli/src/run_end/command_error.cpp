/*
 * Translates the engine's exception types into the command line's own error type. The error is
 * rethrown to find its type, each known type is mapped to a `CliError`, and the result is handed
 * back as an exception pointer for the caller to throw.
 */
#include "plumewise/cli/run_end/command_error.hpp"

#include "plumewise/agents/evals/errors/eval_failure.hpp"
#include "plumewise/agents/skillopt/config/skillopt_error.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/errors/request_error.hpp"
#include "plumewise/core/project_apply/request_refusal.hpp"

namespace plumewise::cli::run_end {

namespace {

using json_boundary::CliError;

CliError of_request(const core::RequestError& error) {
    using Kind = core::RequestError::Kind;
    switch (error.kind()) {
        case Kind::InvalidSource: return CliError::invalid_source(error.what());
        case Kind::Validation: return CliError::validation(error.what());
        // Passes on the I/O error itself rather than its text, so an error of this kind must carry
        // one.
        case Kind::Io: return CliError::io(*error.io_error());
        case Kind::InvalidSemver: return CliError::invalid_semver(error.what());
        case Kind::InvalidIdentifier: return CliError::invalid_identifier(error.what());
        case Kind::Config: break;
    }
    // Reached by the `Config` kind, and by a kind value outside the listed ones.
    return CliError::config(error.what());
}

CliError of_optimiser(const agents::skillopt::config::SkilloptError& error) {
    // The code and text are rebuilt into an `IoError`, which keeps the error code; other kinds
    // keep only their text.
    if (error.kind() == agents::skillopt::config::SkilloptError::Kind::Io)
        return CliError::io(core::IoError(error.code(), error.what()));
    return CliError::config(error.what());
}

}  // namespace

// `error` must not be null, since it is rethrown at once.
std::exception_ptr as_command_error(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const agents::evals::errors::EvalFailure& failure) {
        return std::make_exception_ptr(CliError::config(failure.what()));
    } catch (const agents::skillopt::config::SkilloptError& failure) {
        return std::make_exception_ptr(of_optimiser(failure));
    } catch (const core::RequestError& failure) {
        return std::make_exception_ptr(of_request(failure));
    } catch (const core::project_apply::RequestRefusal& refusal) {
        return std::make_exception_ptr(CliError::validation(refusal.what()));
    } catch (...) {
        // The same pointer goes back, so an error of another type keeps its type and contents.
        return error;
    }
}

}  // namespace plumewise::cli::run_end
