#!/usr/bin/env python3
"""The layering checker over small packages built in a scratch folder, one case a row."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402
from scratch_tree import run_in_scratch  # noqa: E402

LAYERS = 'low\nhigh\n'
LOW_PUBLIC = 'include/plumewise/pkg/low/low.hpp'

# (name, files beside layers.txt, exceptions, the lines printed); a case passes when it prints
# exactly its lines and fails exactly when it prints any.
CASES = [
    ('a clean package passes',
     {LOW_PUBLIC: '', 'src/high/high.cpp': '#include "plumewise/pkg/low/low.hpp"\n'}, None, []),
    ('an upward public include fails',
     {'include/plumewise/pkg/high/high.hpp': '', 'src/low/low.cpp': '#include "plumewise/pkg/high/high.hpp"\n'},
     None, ['src/low/low.cpp: "low" includes "high", which stands above it']),
    ('another folder\'s private header fails, even from below',
     {'src/low/detail.hpp': '', 'src/high/high.cpp': '#include "low/detail.hpp"\n'},
     None, ['src/high/high.cpp: "high" includes "low/detail.hpp", a private header of "low"']),
    ('an upward private include fails twice',
     {'src/high/detail.hpp': '', 'src/low/low.cpp': '#include "high/detail.hpp"\n'},
     None, ['src/low/low.cpp: "low" includes "high", which stands above it',
            'src/low/low.cpp: "low" includes "high/detail.hpp", a private header of "high"']),
    ('a test of another folder reaching a private header fails',
     {'src/low/detail.hpp': '', 'tests/high/high_test.cpp': '#include "low/detail.hpp"\n'},
     None, ['tests/high/high_test.cpp: "high" includes "low/detail.hpp", a private header of "low"']),
    ('a folder\'s own private header and its tests\' passes',
     {'src/low/detail.hpp': '', 'src/low/low.cpp': '#include "low/detail.hpp"\n',
      'tests/low/low_test.cpp': '#include "low/detail.hpp"\n'}, None, []),
    ('a public header reaching a private one fails, even its own folder\'s',
     {'src/low/detail.hpp': '', LOW_PUBLIC: '#include "low/detail.hpp"\n'},
     None, [LOW_PUBLIC + ': the public header includes "low/detail.hpp", a private header']),
    ('a quoted include that names no private header is no private include',
     {'src/high/high.cpp': '#include "low/generated.hpp"\n#include "plumewise/other/low/x.hpp"\n'}, None, []),
    ('a listed upward include passes',
     {'include/plumewise/pkg/high/high.hpp': '', 'src/low/low.cpp': '#include "plumewise/pkg/high/high.hpp"\n'},
     'low -> high: waits for its interface\n', []),
    ('a listed private header passes from the listed folder and from every folder with *',
     {'src/low/detail.hpp': '', 'src/low/other.hpp': '', 'src/high/high.cpp': '#include "low/detail.hpp"\n',
      'tests/high/high_test.cpp': '#include "low/other.hpp"\n'},
     'high -> low/detail.hpp: moves later\n* -> low/other.hpp: moves later\n', []),
    ('a listed include that no longer occurs fails',
     {LOW_PUBLIC: ''}, '# a comment\nlow -> high: gone\n',
     ['layering-exceptions.txt: "low -> high" no longer occurs; remove it']),
    ('a listed line without a reason fails',
     {'include/plumewise/pkg/high/high.hpp': '', 'src/low/low.cpp': '#include "plumewise/pkg/high/high.hpp"\n'},
     'low -> high\n',
     ['layering-exceptions.txt: "low -> high" is not "from -> to: reason"',
      'src/low/low.cpp: "low" includes "high", which stands above it']),
    ('a folder missing from the order fails, a test folder of its own passes',
     {'src/odd/odd.cpp': '', 'tests/demo/demo.cpp': '#include "plumewise/pkg/high/high.hpp"\n',
      'tests/demo_test.cpp': ''},
     None, ['src/odd/odd.cpp: folder "odd" is not in layers.txt']),
    ('a source directly under src/ or the public root fails, a test there passes',
     {'src/loose.cpp': '#include "plumewise/pkg/high/high.hpp"\n', 'src/loose.hpp': '',
      'include/plumewise/pkg/loose.hpp': '', 'tests/loose_test.cpp': ''},
     None, ['include/plumewise/pkg/loose.hpp: a source directly under include/plumewise/pkg/ belongs in a folder of layers.txt',
            'src/loose.cpp: a source directly under src/ belongs in a folder of layers.txt',
            'src/loose.hpp: a source directly under src/ belongs in a folder of layers.txt']),
    ('a nested folder is one of its own: an upward include between two groups fails',
     {'layers.txt': 'commands/low\ncommands/high\n', 'include/plumewise/pkg/commands/high/high.hpp': '',
      'src/commands/low/low.cpp': '#include "plumewise/pkg/commands/high/high.hpp"\n',
      'src/commands/high/high.cpp': '#include "plumewise/pkg/commands/low/low.hpp"\n'},
     None, ['src/commands/low/low.cpp: "commands/low" includes "commands/high", which stands above it']),
    ('patterns in a listed line cover every group reaching the shared headers',
     {'layers.txt': 'commands/common\ncommands/a\ncommands/b\n', 'src/commands/common/shared.hpp': '',
      'src/commands/a/a.cpp': '#include "commands/common/shared.hpp"\n',
      'src/commands/b/b.cpp': '#include "commands/common/shared.hpp"\n'},
     'commands/* -> commands/common/*.hpp: shared by every group\n', []),
]


def run_checker(files, exceptions):
    files = {'layers.txt': LAYERS, **files}
    if exceptions is not None:
        files['layering-exceptions.txt'] = exceptions
    return run_in_scratch(files, lambda package: check_layering.main(package, 'pkg'))


class CheckLayeringTest(unittest.TestCase):
    def test_cases(self):
        for name, files, exceptions, expected in CASES:
            with self.subTest(name):
                status, lines = run_checker(files, exceptions)
                self.assertEqual(lines, expected)
                self.assertEqual(status, 1 if expected else 0)


if __name__ == '__main__':
    unittest.main()
