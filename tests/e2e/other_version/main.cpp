// The program under another version, linked from the same libraries, so that an update and its
// rollback can swap two real releases. Built twice: without a release key, and with the key of the
// tests' signed release folders, when it takes signed updates only.
#include "plumewise/cli/main/program_entry.hpp"

int main(int argc, char** argv) {
    plumewise::cli::main::run_main(argc, argv, {.version = "0.0.1", .release_public_key = PLUMEWISE_TEST_RELEASE_KEY});
}
