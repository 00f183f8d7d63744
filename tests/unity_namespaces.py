#!/usr/bin/env python3
"""Fails when a test file compiled in units leaks a name into the files after it.

The files of a test folder are compiled together in units (tests/CMakeLists.txt), so whatever a
file declares outside a namespace of its own is seen by, and can clash with, the files after it
in its unit; which files those are changes whenever a file is added. Each file therefore keeps
its helpers and its TESTs in a namespace named after the file (`namespace mpsc_queue_test {`,
inside the project namespace it works in), and this check finds, at namespace scope outside
that namespace: an anonymous namespace, a `using namespace`, a using-declaration or alias, and
any macro the file defines without an #undef after it.

Usage: unity_namespaces.py <tests dir> [file compiled alone, relative to it]...
"""
import os
import re
import sys

# Folders whose files are never compiled in units: programs, stand-in libraries, fuzz targets.
NOT_IN_UNITS = ("app", "fuzz", "kit/efvi_standin", "tools", "zf_standin")

# Each pattern starts with a lookahead on the first characters of its alternatives: it skips
# everything else three times as fast.
_LEXED = re.compile(
    r'(?=[/R"\'0-9])(?:(?P<comment>//[^\n]*|/\*.*?\*/)'
    r'|(?P<raw>R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")'
    r'|(?P<str>"(?:\\.|[^"\\\n])*")'
    r"|(?P<num>\b[0-9](?:'?[0-9A-Za-z_.])*)"
    r"|(?P<chr>'(?:\\.|[^'\\\n])+'))",
    re.S)
_DIRECTIVE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
_MACRO = re.compile(r'#\s*(define|undef)\s+(\w+)')
_SCOPE = re.compile(
    r'[{}]|(?=[neut])(?:\bnamespace\s+(?P<alias>\w+)\s*=[^;{}]*;'
    r'|\bnamespace\s*(?P<ns>\w+(?:\s*::\s*\w+)*)?\s*\{'
    r'|\bextern\s*""\s*\{'
    r'|\busing\s+namespace\b[^;{}]*;'
    r'|\b(?:using|typedef)\b[^;{}]*;)')


def _blank(text):
    """The text with comments and literals blanked, keeping its line breaks."""
    def keep_lines(m):
        if m.group('num'):
            return m.group(0)
        breaks = '\n' * m.group(0).count('\n')
        return '""' + breaks if m.group('str') or m.group('raw') else ' ' + breaks
    return _LEXED.sub(keep_lines, text)


def problems(path, text):
    stem = os.path.splitext(os.path.basename(path))[0]
    code = _blank(text)
    line = lambda pos: code.count('\n', 0, pos) + 1
    found = []

    last = {}  # macro -> (what its last directive did, line)
    for m in _DIRECTIVE.finditer(code):
        d = _MACRO.match(m.group(0).strip())
        if d:
            last[d.group(2)] = (d.group(1), line(m.start()))
    for name, (what, at) in sorted(last.items(), key=lambda kv: kv[1][1]):
        if what == 'define':
            found.append((at, 'defines macro %s without an #undef after it: #undef it at the '
                              'end of the file' % name))
    code = _DIRECTIVE.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), code)

    # Each open brace: None for a block, else (the namespace's name, '' when anonymous; whether
    # it is the file's own namespace or inside it).
    stack = []
    blocks = 0  # open blocks: nothing inside one is at namespace scope
    for m in _SCOPE.finditer(code):
        t = m.group(0)
        if t == '{':
            stack.append(None)
            blocks += 1
            continue
        if t == '}':
            if stack and stack.pop() is None:
                blocks -= 1
            continue
        own = bool(stack) and stack[-1] is not None and stack[-1][1]
        if t.startswith('extern'):
            stack.append(('extern "C"', own))
        elif t.startswith('namespace') and m.group('alias') is None:
            if blocks:
                stack.append(None)
                blocks += 1
                continue
            name = m.group('ns') or ''
            if not name and not own:
                found.append((line(m.start()), 'opens an anonymous namespace outside namespace '
                                               '%s' % stem))
            leaf = name.split('::')[-1].strip()
            stack.append((name, own or leaf == stem or leaf.endswith('_' + stem)))
        elif not blocks and not own and not any(n and n[0] == '' for n in stack):
            what = ('puts a using-directive' if re.match(r'using\s+namespace\b', t)
                    else 'declares an alias or using')
            found.append((line(m.start()), '%s at namespace scope outside namespace %s: %s'
                          % (what, stem, ' '.join(t.split())[:60])))
    return sorted(found)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    root = os.path.abspath(argv[1])
    alone = set(os.path.normpath(p) for p in argv[2:])
    failures = 0
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs
                         if os.path.normpath(os.path.join(rel, d)) not in NOT_IN_UNITS)
        for f in sorted(files):
            name = os.path.normpath(os.path.join(rel, f))
            if not f.endswith('.cc') or name in alone:
                continue
            with open(os.path.join(folder, f), encoding='utf-8', errors='replace') as src:
                for at, what in problems(f, src.read()):
                    print('tests/%s:%d: %s' % (name, at, what))
                    failures += 1
    if failures:
        print('\n%d problem(s). The files of a test folder are compiled together in units, so a '
              'name a file leaves outside a namespace of its own can clash with the files after '
              'it, and which files those are changes whenever a file is added. Put the file\'s '
              'helpers and TESTs in a namespace named after it (namespace <file stem> {, inside '
              'the project namespace it works in; an anonymous namespace and using-directives '
              'may go inside that one), and #undef its macros at its end. See the comments on '
              'ZOR_UNITY_ALL_TESTS in tests/CMakeLists.txt.' % failures)
        return 1
    print('every test file compiled in units keeps its names in its own namespace')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
