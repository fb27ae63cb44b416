#pragma once

namespace plumewise::testing {

/// For a test of what a process sets up once (its log, a notice given once per process): the
/// test programs run many cases in one process, so such a test runs its body in a fresh copy of
/// the program, started for that case alone. At the top of the test:
///
///     if (testing::ran_in_fresh_process()) return;
///
/// In the test program the call runs the case again in a new process, reports that run's
/// failures as this case's and returns true; in the new process it returns false, so the body
/// runs there.
bool ran_in_fresh_process();

}  // namespace plumewise::testing
