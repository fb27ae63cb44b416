#include "plumewise/core/repository/client/repository_client.hpp"

namespace plumewise::core::repository {

namespace {

std::string display(RepositoryClientError::Kind kind, const std::string& message) {
    switch (kind) {
        case RepositoryClientError::Kind::Repository: return "Repository error: " + message;
        case RepositoryClientError::Kind::Client: return "Client error: " + message;
        case RepositoryClientError::Kind::NotImplemented: return "Not implemented for this repository type";
    }
    return message;
}

}  // namespace

RepositoryClientError::RepositoryClientError(Kind kind, std::string message, std::optional<ServiceError> service)
    : std::runtime_error(display(kind, message)), kind_(kind), message_(std::move(message)), service_(std::move(service)) {}

RepositoryClientError RepositoryClientError::repository(ServiceError error) {
    std::string text = error.what();
    return {Kind::Repository, std::move(text), std::move(error)};
}

RepositoryClientError RepositoryClientError::client(std::string message) {
    return {Kind::Client, std::move(message), std::nullopt};
}

RepositoryClientError RepositoryClientError::not_implemented() { return {Kind::NotImplemented, {}, std::nullopt}; }

}  // namespace plumewise::core::repository
