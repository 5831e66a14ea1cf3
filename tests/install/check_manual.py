"""Checks the manual page that the build writes from pellux-stretch's --help.

groff must read it without a warning, and the page as a reader sees it must
hold the whole help text, word for word and in order, so that no line,
option or character was lost or mangled on the way; its FILES section must
name where the installed program finds the module. The generator is also
given a help text full of characters that roff would otherwise take as its
own (backslashes, lines starting with a dot or a quote), which must come out
as they went in.

Usage: check_manual.py GENERATOR PROGRAM MANUAL MODULE_RELATIVE_PATH
"""
import runpy
import shutil
import subprocess
import sys

TRICKY_HELP = """tool: turn a\\b into .c files.

Commands
  run 'X' -o OUT     start at \\fB and stop
                     .so this line must stay text
  --flag
Notes
  'quoted           \\e is a backslash and e
"""


def render(source):
    """The page as plain words, as a reader sees it."""
    groff = shutil.which("groff")
    if groff is None:
        sys.exit("groff is not installed; scripts/install-deps.sh all installs it (groff-base)")
    # UTF-8, as terminals show it, on one continuous page, without bold or
    # underline. A plain "-" is drawn as the hyphen it is in roff (set after
    # .TH, which resets it), so that an option written without "\-" would no
    # longer read as the ASCII the program takes.
    title, rest = source.split("\n", 1)
    if not title.startswith(".TH "):
        sys.exit("the page does not start with .TH:\n" + source)
    rendered = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-rcR=1", "-P-cbou"],
                              input=title + "\n.char - \\[hy]\n" + rest, capture_output=True,
                              text=True, check=True)
    if rendered.stderr:
        sys.exit("groff warns about the page:\n" + rendered.stderr)
    return " ".join(rendered.stdout.split())


def expect_help_in_page(help_text, page, module_path):
    words = " ".join(help_text.split())
    if words not in page:
        sys.exit("the page does not hold the help text.\nHelp:\n" + words + "\nPage:\n" + page)
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES"):
        if f" {heading} " not in f" {page} ":
            sys.exit(f"the page has no {heading} section:\n{page}")
    files = page[page.index(" FILES ") :]
    if module_path not in files:
        sys.exit(f"FILES does not name {module_path}:\n{files}")


def main():
    generator_path, program, manual, module_path = sys.argv[1:]
    with open(manual, encoding="utf-8") as file:
        page = render(file.read())
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                               check=True).stdout
    expect_help_in_page(help_text, page, module_path)

    page_of = runpy.run_path(generator_path)["page"]
    tricky = render(page_of(TRICKY_HELP, "tool 1.2.3", "../lib/x.so"))
    expect_help_in_page(TRICKY_HELP, tricky, "../lib/x.so")


if __name__ == "__main__":
    main()
