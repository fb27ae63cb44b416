#include "plumewise/core/project_state/state_change.hpp"

namespace plumewise::core::project_state {

void undo_failed_change(FileRollback journal, LeaseHold hold) {
    try {
        std::move(journal).restore_all();
    } catch (const RestoreError&) {
        hold.lease().require_recovery();
        throw;  // an owned lease is dropped here without release, so its markers stay
    }
    std::move(hold).release();
}

}  // namespace plumewise::core::project_state
