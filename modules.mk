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

# --- GTP protocol module (GTP-C and GTP-U) and GTP-C access -----------------

# --- IP, ICMP, ICMPv6 and GTP-U access --------------------------------------

# --- Diameter protocol module and templates ---------------------------------
TTCN_MODULES += platform/protocols/DIAMETER_Types
NATIVE_UNITS += platform/protocols/DIAMETER_Codec
TTCN_MODULES += diameter/templates/DIAMETER_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts29_212_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts32_299_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts29_272_Templates

# --- module tests: PPP and PCO -----------------------------------------------
TEST_MODULES += tests/ppp/PAP_Tests

# --- module tests: transport -------------------------------------------------

# --- module tests: GTP-C -----------------------------------------------------

# --- module tests: GTP-U and IP ----------------------------------------------

# --- module tests: Diameter --------------------------------------------------
TEST_MODULES += tests/diameter/DIAMETER_Codec_Tests
TEST_MODULES += tests/diameter/DIAMETER_Dictionary_Tests
TEST_MODULES += tests/diameter/DIAMETER_Templates_Tests
TEST_MODULES += tests/diameter/DIAMETER_CreditControl_Tests
TEST_NATIVE_UNITS += tests/diameter/DIAMETER_Dictionary_Samples

# --- C++ tests (CXX_TESTS: <dir>/<name>, source <dir>/<name>.cc) -------------
