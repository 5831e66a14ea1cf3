"""Checks where a copy of pellux-stretch outside the build tree finds the
effect module when neither --plugin nor PELLUX_PLUGIN names one: beside the
program first, then at its installed place relative to the program, and
never the module of the build tree. Then the same of its picture library,
which a picture job loads: a missing or foreign library fails the job with a
message that names it, and nothing is written.

Usage: check_lookup.py PROGRAM MODULE MODULE_RELATIVE_PATH
                       PICTURES PICTURES_RELATIVE_PATH PICTURE
"""
import os
import shutil
import subprocess
import sys
import tempfile


def run_info(program):
    environment = {key: value for key, value in os.environ.items() if key != "PELLUX_PLUGIN"}
    return subprocess.run([program, "info"], capture_output=True, text=True, env=environment)


def module_line(result):
    for line in result.stdout.splitlines():
        if line.startswith("Module:"):
            return line.split(":", 1)[1].strip()
    sys.exit("info printed no module:\n" + result.stdout + result.stderr)


def render(program, picture, output):
    environment = {key: value for key, value in os.environ.items() if key != "PELLUX_PLUGIN"}
    return subprocess.run([program, "render", picture, "-o", output], capture_output=True,
                          text=True, env=environment)


def check_pictures(program, built_module, built_pictures, relative, picture):
    """The copy's picture library: at its installed place, beside the program
    first, and refused when missing or from elsewhere."""
    root = os.path.dirname(os.path.dirname(program))
    installed = os.path.normpath(os.path.join(root, "bin", relative))
    beside = os.path.join(root, "bin", os.path.basename(installed))
    output = os.path.join(root, "out.png")

    def refused(result, library, what):
        if result.returncode != 1 or library not in result.stderr or what not in result.stderr:
            sys.exit(f"the copy should refuse the library at {library} ({what}), but exited "
                     f"{result.returncode}:\n" + result.stdout + result.stderr)
        if os.path.exists(output):
            sys.exit("a refused picture job left " + output)

    refused(render(program, picture, output), installed, "does not load")
    shutil.copy2(built_pictures, installed)
    result = render(program, picture, output)
    if result.returncode != 0 or not os.path.exists(output):
        sys.exit("with its picture library installed the copy did not render:\n" + result.stderr)
    os.remove(output)
    # A library beside the program comes first: here one of another kind.
    shutil.copy2(built_module, beside)
    refused(render(program, picture, output), beside, "comes from another build")
    os.remove(beside)


def main():
    built_program, built_module, relative, built_pictures, pictures_relative, picture = \
        sys.argv[1:]
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        program = os.path.join(root, "bin", "pellux-stretch")
        installed = os.path.normpath(os.path.join(root, "bin", relative))
        os.makedirs(os.path.dirname(program))
        os.makedirs(os.path.dirname(installed))
        shutil.copy2(built_program, program)
        shutil.copy2(built_module, installed)

        found = module_line(run_info(program))
        if found != installed:
            sys.exit(f"the installed copy loaded {found}, not {installed}")
        check_pictures(program, built_module, built_pictures, pictures_relative,
                       os.path.abspath(picture))

        beside = os.path.join(root, "bin", "PelluxStretch.so")
        shutil.copy2(built_module, beside)
        found = module_line(run_info(program))
        if found != beside:
            sys.exit(f"with a module beside it the program loaded {found}, not {beside}")
        os.remove(beside)

        os.remove(installed)
        result = run_info(program)
        if result.returncode != 2:
            sys.exit(f"without its module the copy exited {result.returncode}, not 2:\n"
                     + result.stdout + result.stderr)
        if installed not in result.stderr or built_module in result.stderr:
            sys.exit("without its module the copy should name the installed place and not the "
                     "build's module:\n" + result.stderr)


if __name__ == "__main__":
    main()
