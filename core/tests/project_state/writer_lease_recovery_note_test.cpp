#include "plumewise/core/project_state/writer_lease.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;

TEST(LeaseRecoveryNote, EachMarkerKeepsItsFixedLinesAndNamesTheLatestFolder) {
    const testing::ScratchDir scratch;
    const fs::path root = scratch.path() / "project";
    WriterLease lease = WriterLease::acquire(root, root / "skills", "bundle remove");
    const std::string fixed = recovery_marker_text("bundle remove", root, root / "skills");

    lease.name_recovery_folder(root / ".plumewise/recovery/.tmpAAAAAA");
    lease.name_recovery_folder(root / ".plumewise/recovery/.tmpBBBBBB");

    ASSERT_EQ(lease.marker_paths().size(), 2u);
    for (const fs::path& marker : lease.marker_paths()) {
        EXPECT_EQ(testing::read_file(marker), fixed + "recovery = " + (root / ".plumewise/recovery/.tmpBBBBBB").string() + "\n");
    }
    std::move(lease).release();
    EXPECT_FALSE(fs::exists(root / ".plumewise/recovery-required"));
}

}  // namespace
}  // namespace plumewise::core::project_state
