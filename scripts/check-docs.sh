#!/usr/bin/env bash
# check-docs.sh [tree]: checks the README and the pages under docs/ of a source tree (this one
# by default) and names every fault it finds, exiting 1 when there is one:
#   - a relative link between README.md and docs/*.md whose file is missing, or whose #anchor
#     is no heading of its page (anchors as GitHub makes them);
#   - a configuration key the library reads that no page names: the keys of
#     client/core/config/configuration_keys.h and of every GetInt/GetString/GetBool/GetByte/
#     GetCpu("key", ...) call under client/;
#   - a README whose first program (its first ```cpp block) is not, byte for byte,
#     examples/first_order/first_order.cc, the file CI builds and runs.
set -euo pipefail
tree=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
exec python3 - "$tree" <<'PY'
import os
import re
import sys
import unicodedata

tree = sys.argv[1]
faults = []
FIRST_PROGRAM = "examples/first_order/first_order.cc"


def rel(path):
    return os.path.relpath(path, tree)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def prose_lines(text):
    """(line number, line) outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        marker = re.match(r"^\s*(```+|~~~+)", line)
        if marker:
            if fence is None:
                fence = marker.group(1)[:3]
            elif marker.group(1).startswith(fence):
                fence = None
            continue
        if fence is None:
            yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: its text lowercased, punctuation dropped, blanks
    turned into hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = text.replace("`", "").strip().lower()
    kept = []
    for ch in text:
        if ch in " -_" or unicodedata.category(ch)[0] in "LN":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    for _, line in prose_lines(text):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        base = slug(m.group(1))
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else "%s-%d" % (base, n))
    return found


pages = [os.path.join(tree, "README.md")]
docs_dir = os.path.join(tree, "docs")
if os.path.isdir(docs_dir):
    pages += sorted(os.path.join(docs_dir, f) for f in os.listdir(docs_dir) if f.endswith(".md"))
else:
    faults.append("docs/: missing")
texts = {}
for page in pages:
    if os.path.isfile(page):
        texts[page] = read(page)
    else:
        faults.append("%s: missing" % rel(page))
anchor_cache = {}


def anchors_of(path):
    if path not in anchor_cache:
        anchor_cache[path] = anchors(texts[path] if path in texts else read(path))
    return anchor_cache[path]


# 1. Relative links and their anchors.
link_re = re.compile(r"(?<!!)\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
links = 0
for page, text in texts.items():
    for number, line in prose_lines(text):
        line = re.sub(r"`[^`]*`", "", line)  # inline code holds no links
        for m in link_re.finditer(line):
            target = m.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, mailto: and the like
            links += 1
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            where = "%s:%d: link %s" % (rel(page), number, target)
            if not os.path.exists(resolved):
                faults.append("%s: no file %s" % (where, rel(resolved)))
                continue
            if anchor:
                if not resolved.endswith(".md"):
                    faults.append("%s: an anchor into a file that is not a page" % where)
                elif anchor not in anchors_of(resolved):
                    faults.append("%s: %s has no heading with the anchor #%s"
                                  % (where, rel(resolved), anchor))

# 2. Every configuration key the library reads, named in the pages.
keys = {}
table = os.path.join(tree, "client/core/config/configuration_keys.h")
if os.path.isfile(table):
    m = re.search(r"kConfigurationKeys = \{\{(.*?)\}\};", read(table), re.S)
    if m:
        for key in re.findall(r'\{"([^"]+)", k[A-Za-z0-9]+,', m.group(1)):
            keys.setdefault(key, rel(table))
    else:
        faults.append("%s: no kConfigurationKeys table" % rel(table))
else:
    faults.append("%s: missing" % rel(table))
reader_re = re.compile(r'\bGet(?:Int|String|Bool|Byte|Cpu)\(\s*"([^"]+)"')
for base, _, files in os.walk(os.path.join(tree, "client")):
    for name in sorted(files):
        if name.endswith((".cc", ".h")) and not name.endswith("_test.cc"):
            path = os.path.join(base, name)
            for key in reader_re.findall(read(path)):
                keys.setdefault(key, rel(path))
if not keys:
    faults.append("client/: no configuration key found where the library reads them")
named = "\n".join(t for p, t in texts.items() if os.path.dirname(p) == docs_dir)
for key in sorted(keys):
    if "`%s`" % key not in named:
        faults.append("configuration key %s (read in %s) is named in no page under docs/"
                      % (key, keys[key]))

# 3. The README's first program is the file CI builds.
readme = os.path.join(tree, "README.md")
program = os.path.join(tree, FIRST_PROGRAM)
if readme in texts:
    lines = texts[readme].split("\n")
    start = next((i for i, l in enumerate(lines) if l.strip() == "```cpp"), None)
    end = None
    if start is not None:
        end = next((i for i in range(start + 1, len(lines)) if lines[i].strip() == "```"), None)
    if start is None or end is None:
        faults.append("README.md: no first program (a ```cpp block)")
    elif not os.path.isfile(program):
        faults.append("%s: missing, the README's first program has no file" % FIRST_PROGRAM)
    else:
        block = "\n".join(lines[start + 1:end]) + "\n"
        source = read(program)
        if block != source:
            shown, kept = block.split("\n"), source.split("\n")
            at = next((i for i in range(max(len(shown), len(kept)))
                       if i >= len(shown) or i >= len(kept) or shown[i] != kept[i]), 0)
            faults.append("README.md:%d: the first program differs from %s at its line %d"
                          % (start + 2 + at, FIRST_PROGRAM, at + 1))

for fault in faults:
    print("check-docs: " + fault)
if faults:
    print("check-docs: %d fault(s)" % len(faults))
    sys.exit(1)
print("check-docs: %d pages, %d relative links, %d configuration keys named, the README's first "
      "program is %s" % (len(texts), links, len(keys), FIRST_PROGRAM))
PY
