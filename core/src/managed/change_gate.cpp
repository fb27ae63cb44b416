/*
 * Accepts each change question without looking at it.
 */
#include "plumewise/core/managed/change_gate.hpp"

namespace plumewise::core::managed {

void managed_gate_check_change(const ChangeQuestion&) {}

}  // namespace plumewise::core::managed
