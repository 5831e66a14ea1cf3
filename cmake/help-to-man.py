"""Writes the manual page of pellux-stretch in roff from the program's own
--help and --version output, so that the page and the help never disagree.

The help text is read as the program prints it: a first paragraph that names
the program and says what it does, then sections, each a heading line at the
margin followed by indented entries. An entry is a term, then (after a gap of
two or more spaces) its description; lines indented deeper continue the
description above them. A page section FILES, naming where the installed
program finds the effect module, is added from the build's settings.

Usage: help-to-man.py PROGRAM OUTPUT MODULE_RELATIVE_PATH
"""
import re
import subprocess
import sys


def run(program, option):
    return subprocess.run([program, option], check=True, capture_output=True, text=True).stdout


def roff(text):
    """Text as roff prints it literally: backslashes and hyphens escaped, and
    no line that starts with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def split_entry(line):
    """(term, description) of an entry line; the description is what follows
    the last gap of two or more spaces, unless that is another option."""
    parts = re.split(r" {2,}", line.strip())
    if len(parts) > 1 and not parts[-1].startswith("-"):
        return "  ".join(parts[:-1]), parts[-1]
    return line.strip(), ""


def page(help_text, version_text, module_path):
    paragraphs = help_text.split("\n\n", 1)
    if len(paragraphs) != 2 or ": " not in paragraphs[0]:
        raise ValueError("the help text does not start with 'NAME: summary' and a blank line")
    name, summary = " ".join(paragraphs[0].split()).split(": ", 1)
    version = version_text.strip()
    out = [
        f'.TH {name.upper()} 1 "" "{version}" "User Commands"',
        ".nh",
        ".SH NAME",
        f"{roff(name)} \\- {roff(summary.rstrip('.'))}",
        ".SH SYNOPSIS",
    ]
    body = []
    synopsis = []
    section = None
    for line in paragraphs[1].splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            section = line.strip()
            body += [".SS " + roff(section)]
        elif re.match(r" {3,}\S", line) and body and not body[-1].startswith((".SS", ".TP")):
            body.append(roff(line.strip()))
        else:
            term, description = split_entry(line)
            if section == "Commands":
                synopsis += [f"\\fB{roff(name)}\\fR {roff(term)}", ".br"]
            body += [".TP", f"\\fB{roff(term)}\\fR"]
            if description:
                body.append(roff(description))
    if not synopsis:
        raise ValueError("the help text has no Commands section")
    out += synopsis[:-1]
    out += [".SH DESCRIPTION", f"\\fB{roff(name)}\\fR: {roff(summary)}"]
    out += body
    out += [
        ".SH FILES",
        ".TP",
        f"\\fI{roff(module_path)}\\fR",
        roff("The effect module, found from the folder that holds the program. It is loaded when "
             "neither --plugin nor PELLUX_PLUGIN names a module and no PelluxStretch.so lies "
             "beside the program."),
    ]
    return "\n".join(out) + "\n"


def main():
    program, output, module_path = sys.argv[1:]
    text = page(run(program, "--help"), run(program, "--version"), module_path)
    with open(output, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main()
