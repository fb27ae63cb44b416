/*
 * Gives the four managed commands bodies that ignore their arguments: each passes its own command
 * words to unavailable_body and calls the returned callable at once.
 */
#include "commands/common/unavailable_body.hpp"
#include "commands/managed/declarations.hpp"

namespace plumewise::cli::managed {

void managed_enroll_command(const ManagedArgs&) { unavailable_body("managed enroll")(); }
void managed_apply_command(const ManagedArgs&) { unavailable_body("managed apply")(); }
void managed_status_command(const ManagedArgs&) { unavailable_body("managed status")(); }
void managed_unenroll_command(const ManagedArgs&) { unavailable_body("managed unenroll")(); }

}  // namespace plumewise::cli::managed
