#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Turns our Markdown pages into plain text a sysop reads in Notepad: headings
underlined, code blocks indented, tables in aligned columns, links as
"text (address)", and no emphasis or code marks. Handles what the pages use, not
all of Markdown.

    md_text.py [--crlf] PAGE.md... > PAGE.txt

Pages given together are joined with a blank line between them."""

import re
import sys

LINK = re.compile(r"!?\[([^\]]*)\]\(([^)\s]+)\)")
STRONG = re.compile(r"\*\*(.+?)\*\*", re.S)
EMPHASIS = re.compile(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])")
CODE = re.compile(r"`([^`]+)`")
HEADING = re.compile(r"^(#{1,6})\s+(.*)$")
RULE = re.compile(r"^\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$")


def inline(text):
    # Code first, so that marks inside it stay as they are.
    parts = CODE.split(text)
    out = []
    for i, part in enumerate(parts):
        if i % 2:
            out.append(part)
            continue
        part = LINK.sub(lambda m: m.group(1) if m.group(1) == m.group(2) else f"{m.group(1)} ({m.group(2)})", part)
        part = STRONG.sub(r"\1", part)
        part = EMPHASIS.sub(r"\1", part)
        out.append(part)
    return "".join(out)


def cells(row):
    row = row.strip()
    if row.startswith("|"):
        row = row[1:]
    if row.endswith("|"):
        row = row[:-1]
    return [inline(c.strip()) for c in row.split("|")]


def table(rows):
    """A Markdown table as aligned columns, a dashed line under the header."""
    body = [cells(r) for r in rows if not RULE.match(r)]
    width = max(len(r) for r in body)
    body = [r + [""] * (width - len(r)) for r in body]
    sizes = [max(len(r[i]) for r in body) for i in range(width)]
    lines = ["  ".join(c.ljust(s) for c, s in zip(r, sizes)).rstrip() for r in body]
    lines.insert(1, "  ".join("-" * s for s in sizes))
    return lines


def unbolden(text):
    """Removes ** marks outside code; bold text may run over lines."""
    parts = re.split(r"(^\s*```.*?^\s*```[^\n]*$|`[^`\n]+`)", text, flags=re.S | re.M)
    return "".join(p if i % 2 else STRONG.sub(r"\1", p) for i, p in enumerate(parts))


def convert(text):
    out = []
    lines = unbolden(text).split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.lstrip().startswith("```"):
            indent = len(line) - len(line.lstrip())
            i += 1
            while i < len(lines) and not lines[i].lstrip().startswith("```"):
                code = lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i].lstrip()
                out.append(("    " + " " * indent + code).rstrip())
                i += 1
            i += 1
            continue
        if line.lstrip().startswith("|"):
            rows = []
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(lines[i])
                i += 1
            out.extend(table(rows))
            continue
        m = HEADING.match(line)
        if m:
            title = inline(m.group(2))
            out.append(title)
            out.append(("=" if len(m.group(1)) == 1 else "-") * len(title))
        else:
            out.append(inline(line).rstrip())
        i += 1
    while out and not out[-1]:
        out.pop()
    return out


def main():
    args = sys.argv[1:]
    crlf = args[:1] == ["--crlf"]
    if crlf:
        args = args[1:]
    if not args:
        raise SystemExit(__doc__)
    pages = []
    for path in args:
        with open(path, encoding="utf-8") as f:
            pages.append("\n".join(convert(f.read())))
    text = "\n\n".join(pages) + "\n"
    if crlf:
        text = text.replace("\n", "\r\n")
    sys.stdout.buffer.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
