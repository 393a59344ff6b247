# Filters what the TTCN-3 compiler prints: drops its progress notices
# ("Notify: ...") and one kind of warning, and keeps every other warning,
# error and note with the lines that say where it stands ("In function
# definition ...", indented one step per level).
#
# The kind dropped is "Inadequate restriction on the referenced ...": the
# templates take unrestricted template parameters by design and pass them
# on where a restriction applies, which the runtime checks when it
# happens (a test-case error naming the restriction), so the warning
# stands at every such use and says nothing of one.

function indent(s) { match(s, /^ */); return RLENGTH }

# the context lines above a diagnostic of the given depth, once each
function show_context(depth,   i) {
	for (i = 0; i < depth; i++)
		if ((i in ctx) && !(i in shown)) {
			print ctx[i]
			shown[i] = 1
		}
}

/^Notify: / { next }

/: (warning|error): / {
	d = indent($0)
	dropped = ($0 ~ /: warning: Inadequate restriction on the referenced /)
	if (!dropped) {
		show_context(d)
		print
	}
	fflush()
	next
}

/: note: / {
	if (!dropped)
		print
	next
}

/: In / {
	d = indent($0)
	for (i in ctx)
		if (i + 0 >= d) {
			delete ctx[i]
			delete shown[i]
		}
	ctx[d] = $0
	next
}

{ dropped = 0; print; fflush() }
