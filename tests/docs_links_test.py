#!/usr/bin/python3
"""Every relative link in README.md and docs/*.md must lead somewhere: to a file or folder of
the checkout, and where it names a heading (#part) of a Markdown page, to a heading that page
has. Links with a scheme (https:, mailto:) are left alone; so is whatever stands in code.

Usage: docs_links_test.py REPO_ROOT
"""
import glob
import os
import re
import sys

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
# [text](target "title") and ![alt](target); the text may hold one level of brackets.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
HTML = re.compile(r"""\b(?:href|src)\s*=\s*["']([^"']+)["']""")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(path):
    """(line number, text) of the lines outside fenced code, with code spans blanked."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            if not fenced:
                yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def anchors(path):
    """The fragments a renderer gives the page's headings, as GitHub does."""
    seen = {}
    result = set()
    fenced = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
                continue
            match = None if fenced else HEADING.match(line)
            if not match:
                continue
            text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", match.group(2))  # links: their text
            text = re.sub(r"[`*_]", "", text)
            slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def check(root, page, target):
    """None when the target resolves, else why not."""
    path, _, fragment = target.partition("#")
    here = os.path.dirname(page)
    resolved = os.path.normpath(os.path.join(here, path)) if path else page
    if os.path.relpath(resolved, root).startswith(".."):
        return "leads out of the checkout"
    if not os.path.exists(resolved):
        return "no such file or folder"
    if path.endswith("/") and not os.path.isdir(resolved):
        return "not a folder"
    if fragment:
        if not resolved.endswith(".md"):
            return "a #part of a file that is not a Markdown page"
        if fragment not in anchors(resolved):
            return f"{os.path.relpath(resolved, root)} has no heading #{fragment}"
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    checked = 0
    dead = []
    for page in pages:
        for number, line in prose_lines(page):
            targets = INLINE.findall(line) + REFERENCE.findall(line) + HTML.findall(line)
            for target in targets:
                if SCHEME.match(target):
                    continue
                checked += 1
                reason = check(root, page, target)
                if reason:
                    dead.append(f"{os.path.relpath(page, root)}:{number}: {target}: {reason}")
    for line in dead:
        print(line)
    print(f"{checked} relative links in {len(pages)} pages, {len(dead)} dead")
    # A page set with no link at all means the pattern no longer finds them.
    if checked == 0 or dead:
        sys.exit(1)


if __name__ == "__main__":
    main()
