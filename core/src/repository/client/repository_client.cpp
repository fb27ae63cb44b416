/*
 * Builds the errors that repository clients throw, all of the repository kind, so that one handler
 * can catch them and the opening words tell them apart.
 */
#include "plumewise/core/repository/client/repository_client.hpp"

namespace plumewise::core::repository {

ServiceError client_failure(const std::string& message) { return ServiceError::repository("Client error: " + message); }

ServiceError repository_failure(const ServiceError& error) {
    return ServiceError::repository(std::string("Repository error: ") + error.what());
}

ServiceError not_implemented_failure() { return ServiceError::repository("Not implemented for this repository type"); }

}  // namespace plumewise::core::repository
