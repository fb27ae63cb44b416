#!/usr/bin/env python3
"""The engine call counter over small cli folders built in a scratch folder, one case a row."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import count_engine_calls  # noqa: E402
from scratch_tree import run_in_scratch  # noqa: E402

BODY = 'src/commands/demo/run.cpp'
LISTED = {'single-entry-bodies.txt': '# one entry each\ncommands/demo/run.cpp\n'}

# (name, files of the cli folder, the lines printed, whether it fails).
CASES = [
    ('a listed body with one engine entry, called twice through an alias, passes',
     {**LISTED, BODY: 'namespace b = core::bundles;\nvoid f() { b::add_release(x); b::add_release(y); }\n'},
     ['commands/demo/run.cpp: 1'], False),
    ('a listed body calling two engine functions fails and names them',
     {**LISTED, BODY: 'void f() { core::bundles::plan_add(); plumewise::server::startup::start(); }\n'},
     ['commands/demo/run.cpp: 2',
      'commands/demo/run.cpp: calls 2 engine functions (core::bundles::plan_add, server::startup::start); '
      'a command body calls one engine entry'], True),
    ('every engine namespace counts, reached by an alias or in full',
     {BODY: 'namespace evals = agents::evals;\nnamespace so = agents::skillopt;\n'
            'void f() { evals::run(); so::optimise(); agents::sdk::hooks::fire(); plumewise::core::x::y(); }\n'},
     ['commands/demo/run.cpp: 4'], False),
    ('comments, strings, member calls, types and the cli\'s own namespaces do not count',
     {**LISTED, 'src/commands/server/serve.cpp': 'namespace plumewise::cli::server {}\n',
      BODY: '// core::bundles::plan_add();\nvoid f() {\n  print("core::x::y()");\n  service->core::z();\n'
            '  core::IoError(code);\n  server::print_start();\n  cli::bundle::helper();\n'
            '  core::project_apply::add_release();\n}\n'},
     ['commands/demo/run.cpp: 1', 'commands/server/serve.cpp: 0'], False),
    ('files outside the command folders are not counted',
     {'src/output/printer.cpp': 'void f() { core::a::b(); core::a::c(); }\n', BODY: ''},
     ['commands/demo/run.cpp: 0'], False),
    ('a listed body that is not there fails',
     {**LISTED, 'src/commands/demo/other.cpp': ''},
     ['commands/demo/other.cpp: 0', 'single-entry-bodies.txt: "commands/demo/run.cpp" is no command file'], True),
]


class CountEngineCallsTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected, fails in CASES:
            with self.subTest(name):
                status, lines = run_in_scratch(files, count_engine_calls.main)
                self.assertEqual(lines, expected)
                self.assertEqual(status, 1 if fails else 0)


if __name__ == '__main__':
    unittest.main()
