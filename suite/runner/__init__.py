"""The parts of suite/run, one module per concern:

  main       the run from start to end: checks, the run, what it reports
  options    the command line, the test cases it names, --list, --help
  configs    the configurations: read, checked, and the run's own written
  standin    the gateway stand-in and the capture of --standin
  stopping   signals, the stop file, killing the run, the watchdog
  console    the console's lines read into events
  progress   the run's progress as the events tell it, and its bound
  report     each test case's line, the summary, the exit status
  junit      the JUnit XML report
  logs       the log directories: locks, pruning, compression, a full disk
  common     paths, the module, printing, the one-line error"""
