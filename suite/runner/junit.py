"""This module writes the JUnit XML report of a suite run in the shape CI
servers read (testsuites / testsuite / testcase, with failure, error or
skipped). A test case that did not pass never reads as passed, and every
reason is kept.

  fail            <failure message="reason">reason</failure>
  none            <failure message="no verdict set">no verdict set</failure>
  error           <error message="reason">reason</error>
  inconc          <skipped message="reason"/>
  anything else   as error

A test case that set no verdict checked nothing: it did not pass, so it is
no skip either. A reason that the runtime wrote as a charstring value
("VTY command \\"x\\" failed" & char(0, 0, 0, 7)) is written as the text
it stands for. Any text may come from a peer (a VTY banner, a decoded
field): it is escaped, and characters XML cannot carry at all are written
as \\xNN."""

import os
import re

CHILD = {"fail": "failure", "error": "error", "inconc": "skipped", "none": "failure"}
NO_VERDICT = "no verdict set"

# the runtime's notation of a charstring value: quoted pieces with C-style
# escapes and char(g, p, r, c) for what it does not print, joined by " & "
_LITERAL = r'"(?:[^"\\]|\\.)*"'
_CHAR = r"char\(\s*\d+\s*,\s*\d+\s*,\s*\d+\s*,\s*\d+\s*\)"
_VALUE_RE = re.compile(r"^(?:%s|%s)(?: & (?:%s|%s))*$" % (_LITERAL, _CHAR, _LITERAL, _CHAR))
_PIECE_RE = re.compile(r"%s|%s" % (_LITERAL, _CHAR))
_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def _xml_char(ch):
    o = ord(ch)
    return o in (0x9, 0xA, 0xD) or 0x20 <= o <= 0xD7FF or 0xE000 <= o <= 0xFFFD or 0x10000 <= o <= 0x10FFFF


def clean(text):
    """text with what XML 1.0 cannot hold (control characters, lone
    surrogates, U+FFFE/U+FFFF) spelt out."""
    return "".join(ch if _xml_char(ch) else ("\\x%02x" % ord(ch) if ord(ch) < 0x100 else "\\u%04x" % ord(ch))
                   for ch in text)


def as_text(reason):
    """The text a reason stands for: a charstring value in the runtime's
    notation decoded (its char() octets read as UTF-8), anything else as
    it is."""
    if not _VALUE_RE.match(reason):
        return reason
    out, octets = [], bytearray()
    for piece in _PIECE_RE.findall(reason):
        if piece.startswith("char"):
            g, p, r, c = (int(n) for n in re.findall(r"\d+", piece))
            if g == p == r == 0 and c < 256:
                octets.append(c)
                continue
            code = (g << 24) | (p << 16) | (r << 8) | c
            piece_text = chr(code) if code <= 0x10FFFF else "\\u%x" % code
        else:
            piece_text = re.sub(r"\\(.)", lambda m: _ESCAPES.get(m.group(1), m.group(1)), piece[1:-1])
        out.append(octets.decode("utf-8", "backslashreplace"))
        octets = bytearray()
        out.append(piece_text)
    out.append(octets.decode("utf-8", "backslashreplace"))
    return "".join(out)


def text(s):
    return clean(s).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def attr(s):
    # a parser turns a literal tab or line break in an attribute into a space
    return '"%s"' % text(s).replace('"', "&quot;").replace("\t", "&#9;").replace("\n", "&#10;").replace(
        "\r", "&#13;")


def render(name, classname, cases, timestamp, hostname, seconds):
    """The report; cases are (name, verdict, reason, seconds)."""
    kinds = [CHILD.get(c[1], "error") for c in cases if c[1] != "pass"]
    count = {k: kinds.count(k) for k in ("failure", "error", "skipped")}
    head = '<testsuite name=%s tests="%d" failures="%d" errors="%d" skipped="%d" time="%.3f" timestamp=%s ' \
           'hostname=%s>' % (attr(name), len(cases), count["failure"],
                             count["error"], count["skipped"], seconds, attr(timestamp), attr(hostname))
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<testsuites>", "  " + head]
    for case, verdict, reason, secs in cases:
        start = '    <testcase name=%s classname=%s time="%.3f"' % (attr(case), attr(classname), secs)
        if verdict == "pass":
            out.append(start + "/>")
            continue
        child = CHILD.get(verdict, "error")
        if verdict == "none":
            message = NO_VERDICT + (": " + as_text(reason) if reason else "")
        else:
            message = as_text(reason) if reason else "verdict " + verdict
        out.append(start + ">")
        if child == "skipped":
            out.append("      <skipped message=%s/>" % attr(message))
        else:
            out.append("      <%s message=%s type=%s>%s</%s>" % (child, attr(message), attr(verdict),
                                                                 text(message), child))
        out.append("    </testcase>")
    out += ["  </testsuite>", "</testsuites>", ""]
    return "\n".join(out)


def write(path, *args):
    """Writes the report at once, so that a reader never sees half of it."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(render(*args))
    os.replace(tmp, path)
    return path
