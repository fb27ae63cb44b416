/*
 * Gives each edit error its name as text, which the skip feedback in the optimizer's prompt
 * prints. A value outside the enumerators yields "EditError".
 */
#include "plumewise/agents/skillopt/edits/edit.hpp"

namespace plumewise::agents::skillopt::edits {

std::string_view edit_error_name(EditError error) {
    switch (error) {
        case EditError::AnchorNotFound: return "AnchorNotFound";
        case EditError::TargetsProtected: return "TargetsProtected";
        case EditError::MissingTarget: return "MissingTarget";
        case EditError::MissingContent: return "MissingContent";
    }
    return "EditError";
}

}  // namespace plumewise::agents::skillopt::edits
