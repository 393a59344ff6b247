# Every unit of the build, one line each.
#
#   TTCN_MODULES  a TTCN-3 module <dir>/<Module> (source <dir>/<Module>.ttcn),
#                 built into <build>/<dir>/lib<Module>.so
#   NATIVE_UNITS  a hand-written C++ unit <dir>/<Unit> (source <dir>/<Unit>.cc),
#                 built into <build>/<dir>/lib<Unit>.so
#   TEST_MODULES, TEST_NATIVE_UNITS
#                 the same for units that only the module-test executable links
#   EXTRA_LIBS    system libraries the executables need
#
# Libraries carry no load-time dependencies on each other; the executables
# resolve all references between them.

# --- our stand-ins for platform modules ------------------------------------
TTCN_MODULES += platform/helpers/Mirvane_Types
TTCN_MODULES += platform/helpers/Misc_Helpers
TTCN_MODULES += platform/helpers/General_Types
TTCN_MODULES += platform/helpers/GSM_Types

# --- PPP and PCO payloads ----------------------------------------------------
TTCN_MODULES += ppp/PAP_Types
TTCN_MODULES += ppp/IPCP_Types
TTCN_MODULES += ppp/IPCP_Templates
TTCN_MODULES += pco/PCO_Types

# --- transport test port (UDP, SCTP) ---------------------------------------
TTCN_MODULES += platform/ports/ipl4/Socket_API_Definitions
TTCN_MODULES += platform/ports/ipl4/IPL4asp_Types
TTCN_MODULES += platform/ports/ipl4/IPL4asp_PortType
NATIVE_UNITS += platform/ports/ipl4/IPL4asp_PT
NATIVE_UNITS += platform/ports/ipl4/IPL4asp_Control
NATIVE_UNITS += platform/ports/ipl4/PortConfig
NATIVE_UNITS += platform/ports/ipl4/Failure
NATIVE_UNITS += platform/ports/ipl4/SocketAddress
NATIVE_UNITS += platform/ports/ipl4/WakePipe
NATIVE_UNITS += platform/ports/ipl4/SctpNotification
NATIVE_UNITS += platform/ports/ipl4/KernelSctp
NATIVE_UNITS += platform/ports/ipl4/UsrSctp
EXTRA_LIBS += -lusrsctp

# --- GTP protocol module (GTP-C and GTP-U) and GTP-C access -----------------

# --- IP, ICMP, ICMPv6 and GTP-U access --------------------------------------

# --- Diameter protocol module and templates ---------------------------------

# --- module tests: PPP and PCO -----------------------------------------------
TEST_MODULES += tests/ppp/PAP_Tests

# --- module tests: transport -------------------------------------------------
TEST_MODULES += tests/transport/Transport_Ctrl
TEST_NATIVE_UNITS += tests/transport/Transport_CtrlDef
TEST_MODULES += tests/transport/Udp_Tests
TEST_NATIVE_UNITS += tests/transport/Udp_TestsDef
TEST_MODULES += tests/transport/Sctp_Tests
TEST_MODULES += tests/transport/SctpKernel_Tests
CXX_TESTS += tests/transport/port_units

# --- module tests: GTP-C -----------------------------------------------------

# --- module tests: GTP-U and IP ----------------------------------------------

# --- module tests: Diameter --------------------------------------------------

# --- C++ tests (CXX_TESTS: <dir>/<name>, source <dir>/<name>.cc) -------------
