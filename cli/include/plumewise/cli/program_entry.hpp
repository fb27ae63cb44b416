#pragma once

namespace plumewise::cli {

/// The whole program: runs one invocation and returns the process exit status.
int run_main(int argc, char** argv);

}  // namespace plumewise::cli
