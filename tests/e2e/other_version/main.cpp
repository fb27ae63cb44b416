// The program under another version, linked from the same libraries, so that an update and its
// rollback can swap two real releases.
#include "plumewise/cli/main/program_entry.hpp"

int main(int argc, char** argv) { plumewise::cli::run_main(argc, argv, "0.0.1"); }
