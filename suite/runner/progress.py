"""This module follows a run's progress through the console's events. It
keeps the test cases that ended, the one that runs, the deletion of what
they left at the gateway, and the run's bound, and prints each test
case's line the moment it ends. After a stop is asked for (a signal, the
bound), it knows the step the run waits for and how long it may take."""

from . import common
from .report import cleanup_text, format_row

# after a stop is asked for: how long the test case that runs may take to
# start its clean-up (which then says its own bound) or to end, and the
# control part to start the next step, before the run is killed
STOP_GRACE = 5.0


def minutes(secs):
    secs = int(round(secs))
    if secs < 60:
        return "%d s" % secs
    return "%d min %d s" % divmod(secs, 60) if secs % 60 else "%d min" % (secs // 60)


class Progress:
    """Takes the console's events as they come and prints each test case
    the moment it ends; keeps the bound of the run."""

    def __init__(self, opts, start):
        self.opts = opts
        self.start = start
        self.named = bool(opts["cases"])
        self.total = len(opts["cases"]) if self.named else None
        # the test cases to run by name, in order: those asked for, or those
        # the control part names (None while it names none)
        self.planned = [c.rpartition(".")[2] for c in opts["cases"]] if self.named else None
        self.announced = None          # sum of the guard timers, from the control part
        self.more = 0.0                # what the control part added to guard timers since
        self.rows = []                 # (name, verdict, reason, seconds)
        self.current = None            # (name, start time, first error line)
        self.started = False           # the first line has been printed
        self.startup_error = None      # the runtime's first error before any test case
        self.warnings = {}             # parameter warning text: count, in order of arrival
        self.standin_left = None       # the line of what the stand-in holds at the end
        self.held_left = None          # the line of what the register on disk lists at the end
        # the deletion of what the test cases left, after the last one:
        # [contexts (None while not known), start time, first error line]
        self.cleanup = None
        # how it ended: (contexts, verdict, reason, seconds)
        self.cleanup_ended = None
        # the last clean-up of the test case that runs: (contexts, bound, start time)
        self.release = None
        # the stop asked for, once it is: {"kind": "signal" or "bound",
        # "why", "at", "running": (name, start time) or None, "waited": what
        # the run waits for now, "killed": why it was killed, or None}
        self.stop = None
        # a test case that starts after the stop and ends at once, not run
        self.skipping = None
        if self.named:
            self.deadline = start + self.total * opts["allowance"] + opts["margin"]
        else:
            self.deadline = start + opts["margin"]

    def first_line(self):
        if self.started:
            return
        self.started = True
        o = self.opts
        if self.named:
            how = "%g s --case-allowance each + --margin %g s" % (o["allowance"], o["margin"])
        elif self.announced is not None:
            how = "guard timers %g s + --margin %g s" % (self.announced, o["margin"])
        else:
            how = "no sum announced: --case-allowance %g s per test case + --margin %g s" % (
                o["allowance"], o["margin"])
        count = ("%d test case%s" % (self.total, "" if self.total == 1 else "s")) if self.total is not None \
            else "the control part"
        limit = self.deadline - self.start if self.total is not None else o["allowance"] + o["margin"]
        common.say("suite/run: running %s; stopped if not done within %s%s (%s)" % (
            count, minutes(limit), "" if self.total is not None else " per test case", how))

    def begin_stop(self, kind, why, problem, now):
        running = self.current[:2] if self.current else None
        self.stop = {"kind": kind, "why": why, "at": now, "running": running, "waited": None, "killed": None,
                     "bound": self.bound_text()}
        what = "on %s" % why.rpartition(" ")[2] if kind == "signal" else \
            "at its bound of %s" % self.bound_text()
        if problem:
            self.stop["killed"] = "the executor could not be asked to stop (%s)" % problem
            self.deadline = now
            return
        closing = self.cleanup and self.cleanup[1] is not None
        if running:
            self.wait_for("the end of %s, through its clean-up," % running[0], now)
            said = "%s ends through its clean-up" % running[0]
        elif closing:
            # the deletion of what the test cases left goes on
            self.wait_for("the end of the deletion of what the test cases left", now, self.opts["allowance"])
            said = "the deletion of what the test cases left goes on"
        else:
            self.wait_for("the end of the control part", now)
            said = "no further test case runs"
        common.say("suite/run: stopping the run %s: %s; %s stops it at once" % (
            what, said, "a second signal" if kind == "signal" else "a signal"))
        if (running or closing) and self.release and now < self.release[2] + self.release[1]:
            # a clean-up under way goes on first, within its bound
            self.deadline = max(self.deadline, self.release[2] + self.release[1] + STOP_GRACE)

    def wait_for(self, what, now, seconds=STOP_GRACE):
        """After the stop: the next step the run waits for, and how long."""
        self.stop["waited"] = "%s did not come within %g s" % (what, seconds)
        self.deadline = now + seconds

    def stop_event(self, ev, now):
        """Follows the run after the stop: the clean-up of the test case
        that runs, and what starts after it. True for an event it took."""
        if ev.release and (self.current or self.cleanup):
            n, bound = ev.release
            whose = "%s holds" % self.current[0] if self.current else "the test cases left"
            common.say("suite/run: deleting the %d context%s %s at the gateway, within %s" % (
                n, "" if n == 1 else "s", whose, minutes(bound)))
            self.wait_for("the end of the deletion of %d contexts" % n, now, bound + STOP_GRACE)
            return False
        if ev.cleanup is not None:
            self.wait_for("the deletion of what the test cases left", now, self.opts["allowance"])
            return False
        closing = (self.cleanup and self.cleanup[1] is None) or (
            self.named and ev.started and ev.started == self.opts["cleanup"])
        if ev.started and not self.current and not closing:
            # a named test case after the stop ends at once, not run
            self.skipping = ev.started
            self.wait_for("the end of %s, which does not run" % ev.started, now)
            return True
        if ev.finished and self.skipping == ev.finished[0]:
            self.skipping = None
            self.wait_for("the next step", now)
            return True
        return False

    def take(self, ev, now):
        """Acts on an event of the console (console.Event) that came at now."""
        if ev.announce and not self.named and self.announced is None and not self.rows:
            self.total, self.announced = ev.announce
            self.deadline = self.start + self.announced + self.opts["margin"]
            self.first_line()
            return
        if ev.more is not None and self.announced is not None:
            self.more += ev.more
            self.deadline += ev.more
            return
        if ev.names is not None and not self.named and self.planned is None and not self.rows and not self.current:
            # names that disagree with the count name nothing for sure
            if len(ev.names) == self.total:
                self.planned = ev.names
            return
        if self.stop and self.stop_event(ev, now):
            return
        if ev.cleanup is not None and not self.named:
            self.cleanup = [ev.cleanup, None, None]
            self.deadline = max(self.deadline, now + self.opts["allowance"])
            return
        if self.cleanup_event(ev, now):
            return
        if ev.release and (self.current or self.cleanup):
            self.release = ev.release + (now,)
        if ev.started:
            self.first_line()
            self.current = (ev.started, now, None)
            self.release = None
            if not self.named and self.announced is None:
                # nothing announced: each test case gets the allowance
                self.deadline = now + self.opts["allowance"] + self.opts["margin"]
            return
        if ev.finished:
            name, verdict, reason = ev.finished
            began, first_error = (self.current[1], self.current[2]) if self.current else (now, None)
            if not reason and verdict == "error" and first_error:
                reason = first_error
            if self.stop and verdict == "error" and self.stop["why"] in reason:
                # ended by the stop, through its clean-up
                reason = self.stop["why"]
            self.rows.append((name, verdict, reason, now - began))
            self.current = None
            common.say(format_row(len(self.rows), self.total, name, verdict, now - began, reason))
            if self.stop:
                self.wait_for("the control part's next step after %s" % name, now)
            return
        if ev.warning:
            self.warnings[ev.warning] = self.warnings.get(ev.warning, 0) + 1
            if self.warnings[ev.warning] == 1:
                common.say("suite/run: warning: " + ev.warning)
            return
        if not self.started and self.startup_error is None and ev.startup_error is not None:
            self.startup_error = ev.startup_error
            common.say("suite/run: " + self.startup_error)
            return
        if self.current and self.current[2] is None and ev.error:
            self.current = (self.current[0], self.current[1], ev.text.strip())

    def cleanup_event(self, ev, now):
        """Follows the deletion of what the test cases left: the control
        part's, or the one a named run gets after its last test case
        (opts["cleanup"]). True for an event that belongs to it."""
        if ev.started and self.cleanup and self.cleanup[1] is None:
            self.cleanup[1] = now
            self.release = None
            return True
        if ev.started and self.named and ev.started == self.opts["cleanup"] and ev.started not in self.remaining():
            self.cleanup = [None, now, None]
            self.release = None
            self.deadline = max(self.deadline, now + self.opts["allowance"])
            if self.stop:
                self.wait_for("the deletion of what the test cases left", now, self.opts["allowance"])
            return True
        if not self.cleanup or self.cleanup[1] is None:
            return False
        if ev.finished:
            _, verdict, reason = ev.finished
            reason = reason or (verdict == "error" and self.cleanup[2]) or ""
            self.cleanup_ended = (self.cleanup[0], verdict, reason, now - self.cleanup[1])
            common.say(cleanup_text(self.cleanup_ended))
            self.cleanup = None
            if self.stop:
                self.wait_for("the end of the run", now)
            return True
        if ev.release and self.cleanup[0] is None:
            self.cleanup[0] = ev.release[0]
        elif self.cleanup[2] is None and ev.error:
            self.cleanup[2] = ev.text.strip()
        return False

    def bound_text(self):
        o = self.opts
        if self.named:
            return "%d named test case%s x %g s (--case-allowance) + %g s (--margin)" % (
                self.total, "" if self.total == 1 else "s", o["allowance"], o["margin"])
        if self.announced is not None:
            more = " + %g s for what was left at the gateway" % self.more if self.more else ""
            return "the guard timers' sum of %g s%s + %g s (--margin)" % (self.announced, more, o["margin"])
        if self.current or self.rows:
            return "%g s (--case-allowance) + %g s (--margin) for a test case, no sum being announced" % (
                o["allowance"], o["margin"])
        return "%g s (--margin) for the control part to start its first test case" % o["margin"]

    def remaining(self):
        """The planned test cases, in order, that neither ended nor run now."""
        done = [r[0] for r in self.rows] + ([self.current[0]] if self.current else [])
        out = []
        for name in self.planned or []:
            if name in done:
                done.remove(name)
            else:
                out.append(name)
        return out

    def not_run(self):
        """The test cases that did not run: (their names, how many more
        there are without a name). Without a name only those of a control
        part that announced how many it runs but not which; one for a
        control part that announced nothing and ran nothing."""
        if self.planned is not None:
            return self.remaining(), 0
        if self.total is None:
            return [], 0 if self.rows or self.current else 1
        return [], max(self.total - len(self.rows) - (1 if self.current else 0), 0)
