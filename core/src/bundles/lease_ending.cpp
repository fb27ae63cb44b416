/*
 * Ends a writer lease while keeping the result of the work done under it. end_lease turns a
 * release failure into text, and fail_after_ending_lease uses that text to extend the error
 * already on its way out. The original exception is rethrown as it is when the release succeeds.
 */
#include "bundles/lease_ending.hpp"

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::bundles {

using project_state::LeaseHold;

namespace {

/// `error` with `suffix` added to its text, of the same kind where the kind carries a text.
ServiceError with_suffix(const ServiceError& error, const std::string& suffix) {
    using Kind = ServiceError::Kind;
    const std::string detail = error.detail() + suffix;
    // Rebuilds the error through the factory of its own kind, so callers that branch on the kind
    // see no difference. A Storage error "disk full" stays Storage and reads "disk full; releasing
    // the writer lease also failed: ...".
    switch (error.kind()) {
        case Kind::Storage: return ServiceError::storage(detail);
        case Kind::Validation: return ServiceError::validation(detail);
        case Kind::Event: return ServiceError::event(detail);
        case Kind::Config: return ServiceError::config(detail);
        case Kind::SkillNotFound: return ServiceError::skill_not_found(detail);
        case Kind::InvalidOperation: return ServiceError::invalid_operation(detail);
        case Kind::AlreadyIndexed: return ServiceError::already_indexed(detail);
        case Kind::Custom: return ServiceError::custom(detail);
        case Kind::Source: return ServiceError::source(detail);
        case Kind::Repository: return ServiceError::repository(detail);
        case Kind::TomlRead: return ServiceError::toml_read(detail);
        case Kind::TomlWrite: return ServiceError::toml_write(detail);
        case Kind::YamlRead: return ServiceError::yaml_read(detail);
        // Io carries a code beside its message; the code is copied over and the suffix is added to
        // the message alone.
        case Kind::Io: return ServiceError::io(IoError(error.io_error()->code(), error.io_error()->message() + suffix));
        case Kind::Execution: break;
    }
    // Execution ends up here and becomes Custom, built from the full what() text.
    return ServiceError::custom(error.what() + suffix);
}

}  // namespace

std::optional<std::string> end_lease(LeaseHold& hold, const std::function<void()>& before_release) {
    // A borrowed lease counts as a success, and `before_release` is not run for it.
    if (!hold.owned()) return std::nullopt;
    try {
        if (before_release) before_release();
        std::move(hold).release();
    } catch (const std::exception& error) {
        // Covers the hook as well as the release: if `before_release` throws, release() is not
        // called and the hook's text is returned.
        return std::string(error.what());
    }
    return std::nullopt;
}

void fail_after_ending_lease(std::exception_ptr failure, LeaseHold& hold, const std::function<void()>& before_release) {
    const std::optional<std::string> release_failure = end_lease(hold, before_release);
    if (!release_failure) std::rethrow_exception(failure);
    const std::string suffix = "; releasing the writer lease also failed: " + *release_failure;
    // An exception_ptr cannot be inspected directly, so it is rethrown to learn its type.
    // ServiceError is caught first to keep its kind; other standard exceptions become Custom.
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceError& error) {
        throw with_suffix(error, suffix);
    } catch (const std::exception& error) {
        throw ServiceError::custom(error.what() + suffix);
    }
}

}  // namespace plumewise::core::bundles
