"""The JUnit XML report of a suite run, in the shape CI servers read
(testsuites / testsuite / testcase, with failure, error or skipped): a test
case that did not pass never reads as passed, and every reason is kept.

  fail            <failure message="reason">reason</failure>
  error           <error message="reason">reason</error>
  inconc, none    <skipped message="reason"/>
  anything else   as error

Any text may come from a peer (a VTY banner, a decoded field): it is
escaped, and characters XML cannot carry at all are written as \\xNN."""

import os

CHILD = {"fail": "failure", "error": "error", "inconc": "skipped", "none": "skipped"}


def _xml_char(ch):
    o = ord(ch)
    return o in (0x9, 0xA, 0xD) or 0x20 <= o <= 0xD7FF or 0xE000 <= o <= 0xFFFD or 0x10000 <= o <= 0x10FFFF


def clean(text):
    """text with what XML 1.0 cannot hold (control characters, lone
    surrogates, U+FFFE/U+FFFF) spelt out."""
    return "".join(ch if _xml_char(ch) else ("\\x%02x" % ord(ch) if ord(ch) < 0x100 else "\\u%04x" % ord(ch))
                   for ch in text)


def text(s):
    return clean(s).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def attr(s):
    # a parser turns a literal tab or line break in an attribute into a space
    return '"%s"' % text(s).replace('"', "&quot;").replace("\t", "&#9;").replace("\n", "&#10;").replace(
        "\r", "&#13;")


def render(name, classname, cases, timestamp, hostname, seconds):
    """The report; cases are (name, verdict, reason, seconds)."""
    count = {v: sum(1 for c in cases if c[1] == v) for v in ("fail", "error", "inconc", "none")}
    head = '<testsuite name=%s tests="%d" failures="%d" errors="%d" skipped="%d" time="%.3f" timestamp=%s ' \
           'hostname=%s>' % (attr(name), len(cases), count["fail"], count["error"],
                             count["inconc"] + count["none"], seconds, attr(timestamp), attr(hostname))
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<testsuites>", "  " + head]
    for case, verdict, reason, secs in cases:
        start = '    <testcase name=%s classname=%s time="%.3f"' % (attr(case), attr(classname), secs)
        if verdict == "pass":
            out.append(start + "/>")
            continue
        child = CHILD.get(verdict, "error")
        message = reason or "verdict " + verdict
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
