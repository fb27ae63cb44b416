"""A checker run over files written into a scratch folder, for the checkers' tests."""
import contextlib
import io
import os
import tempfile


def run_in_scratch(files, run):
    """(status, printed lines) of run(root) over `files` (path: text) written below a new root;
    the root is cut from the lines."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as file:
                file.write(text)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = run(root)
        return status, [line.replace(root + os.sep, '') for line in output.getvalue().splitlines()]
