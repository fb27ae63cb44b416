#include "repository/project_credential_notice.hpp"

#include <fmt/format.h>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/registry/client.hpp"
#include "plumewise/foundation/platform/environment_text.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::repository {

void note_project_env_var(const RepositoryDefinition& definition, std::string_view index_url) {
    if (!definition.declared_in_project || !definition.auth) return;
    const RepositoryAuthType type = definition.auth->type;
    if (type != RepositoryAuthType::Pat && type != RepositoryAuthType::Bearer) return;
    const std::string variable = manifest::token_variable(*definition.auth);
    // Only a value that is sent is worth the note: the variable is set, and the client may carry
    // it to that address (when it may not, the client says so itself).
    if (!foundation::platform::environment_text(variable) || !registry::may_carry_project_credentials(index_url)) return;
    const auto origin = foundation::http::origin_of(index_url);
    logging::warn_once_owned("project-env-var:" + variable,
                             fmt::format("note: {} names the environment variable {}; its value is sent to {}",
                                         model::kProjectManifestFileName, variable,
                                         origin ? origin->host : foundation::http::redact_url(index_url)));
}

}  // namespace plumewise::core::repository
