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
NATIVE_UNITS += platform/helpers/Misc_Helpers_Cleanup
TTCN_MODULES += platform/helpers/General_Types
TTCN_MODULES += platform/helpers/GSM_Types

# --- PPP and PCO payloads ----------------------------------------------------
TTCN_MODULES += ppp/PAP_Types
NATIVE_UNITS += ppp/PAP_Decoder
TTCN_MODULES += ppp/IPCP_Types
NATIVE_UNITS += ppp/IPCP_Decoder
TTCN_MODULES += ppp/IPCP_Templates
TTCN_MODULES += pco/PCO_Types
NATIVE_UNITS += pco/PCO_DATA_Decoder

# --- transport test port (UDP, SCTP) ---------------------------------------
TTCN_MODULES += platform/ports/ipl4/Socket_API_Definitions
TTCN_MODULES += platform/ports/ipl4/IPL4asp_Types
TTCN_MODULES += platform/ports/ipl4/IPL4asp_PortType
NATIVE_UNITS += platform/ports/ipl4/IPL4asp_PT
NATIVE_UNITS += platform/ports/ipl4/IPL4asp_Control
NATIVE_UNITS += platform/ports/ipl4/PortConfig
NATIVE_UNITS += platform/ports/ipl4/Failure
NATIVE_UNITS += platform/ports/ipl4/SocketAddress
NATIVE_UNITS += platform/ports/ipl4/NameCache
NATIVE_UNITS += platform/ports/ipl4/WakePipe
NATIVE_UNITS += platform/ports/ipl4/SctpNotification
NATIVE_UNITS += platform/ports/ipl4/KernelSctp
NATIVE_UNITS += platform/ports/ipl4/UsrSctp
NATIVE_UNITS += platform/ports/ipl4/UdpSocket
NATIVE_UNITS += platform/ports/ipl4/SctpListener
NATIVE_UNITS += platform/ports/ipl4/SctpAssociation
EXTRA_LIBS += -lusrsctp

# --- GTP protocol module (GTP-C and GTP-U) and GTP-C access -----------------
TTCN_MODULES += platform/protocols/GTP_Common_Types
TTCN_MODULES += platform/protocols/GTPU_Types
TTCN_MODULES += platform/protocols/GTPC_Types
NATIVE_UNITS += platform/protocols/GTP_CodecSupport
NATIVE_UNITS += platform/protocols/GTPU_Codec
NATIVE_UNITS += platform/protocols/GTPC_Codec
TTCN_MODULES += gtp/control/GTPv1C_CodecPort
TTCN_MODULES += gtp/control/GTPv1C_CodecPort_CtrlFunct
NATIVE_UNITS += gtp/control/GTPv1C_CodecPort_CtrlFunctDef
TTCN_MODULES += gtp/control/GTPv1C_Templates

# --- IP, ICMP, ICMPv6 and GTP-U access --------------------------------------
TTCN_MODULES += platform/protocols/IP_Types
TTCN_MODULES += platform/protocols/ICMP_Types
TTCN_MODULES += platform/protocols/ICMPv6_Types
TTCN_MODULES += gtp/user/Native_Functions
NATIVE_UNITS += gtp/user/Native_FunctionDefs
TTCN_MODULES += gtp/user/ICMP_Templates
TTCN_MODULES += gtp/user/ICMPv6_Templates
TTCN_MODULES += gtp/user/GTPv1U_CodecPort
TTCN_MODULES += gtp/user/GTPv1U_CodecPort_CtrlFunct
NATIVE_UNITS += gtp/user/GTPv1U_CodecPort_CtrlFunctDef
TTCN_MODULES += gtp/user/GTPv1U_Templates

# --- Diameter protocol module and templates ---------------------------------
TTCN_MODULES += platform/protocols/DIAMETER_Types
NATIVE_UNITS += platform/protocols/DIAMETER_Codec
TTCN_MODULES += diameter/templates/DIAMETER_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts29_212_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts32_299_Templates
TTCN_MODULES += diameter/templates/DIAMETER_ts29_272_Templates

# --- telnet test port and VTY functions ---------------------------------------
TTCN_MODULES += platform/ports/telnet/TELNETasp_PortType
NATIVE_UNITS += platform/ports/telnet/TELNETasp_PT
NATIVE_UNITS += platform/ports/telnet/TelnetReader
NATIVE_UNITS += platform/ports/telnet/TelnetPrompt
TTCN_MODULES += platform/helpers/Mirvane_VTY_Functions

# --- Gb: NS and BSSGP protocol modules and templates -------------------------
TTCN_MODULES += platform/protocols/NS_Types
TTCN_MODULES += platform/protocols/BSSGP_Types
NATIVE_UNITS += platform/protocols/BSSGP_Decoding
TTCN_MODULES += gb/Mirvane_Gb_Types

# --- Diameter transport and emulation ---------------------------------------
TTCN_MODULES += platform/helpers/TCCConversion_Functions
TTCN_MODULES += platform/helpers/TCCEncoding_Functions
NATIVE_UNITS += platform/helpers/TCCEncoding_FunctionsDef
TTCN_MODULES += diameter/emulation/DIAMETER_CodecPort
TTCN_MODULES += diameter/emulation/DIAMETER_CodecPort_CtrlFunct
NATIVE_UNITS += diameter/emulation/DIAMETER_CodecPort_CtrlFunctDef
TTCN_MODULES += diameter/emulation/SCTP_Templates
TTCN_MODULES += diameter/emulation/DIAMETER_Peer
TTCN_MODULES += diameter/emulation/DIAMETER_Emulation

# --- gateway suite -----------------------------------------------------------
TTCN_MODULES += suite/Pelrimo_Held
NATIVE_UNITS += suite/HeldContexts
NATIVE_UNITS += suite/HeldRegister
NATIVE_UNITS += suite/GtpcRequests
TTCN_MODULES += suite/Pelrimo_DiaOwed
TTCN_MODULES += suite/Pelrimo_DiaSessions
TTCN_MODULES += suite/Pelrimo_DiaForm
TTCN_MODULES += suite/Pelrimo_Guards
TTCN_MODULES += suite/Pelrimo_Stop
NATIVE_UNITS += suite/Stop_PT
TTCN_MODULES += suite/Pelrimo_Types
TTCN_MODULES += suite/Pelrimo_Reasons
TTCN_MODULES += suite/Pelrimo_GtpcSeq
NATIVE_UNITS += suite/GtpcSequence
TTCN_MODULES += suite/Pelrimo_DiaLinks
TTCN_MODULES += suite/Pelrimo_Malformed
TTCN_MODULES += suite/Pelrimo_GwRequests
TTCN_MODULES += suite/Pelrimo_DiaContent
TTCN_MODULES += suite/Pelrimo_DiaAnswer
TTCN_MODULES += suite/Pelrimo_Cleanup
TTCN_MODULES += suite/Pelrimo_PdpAnswer
TTCN_MODULES += suite/Pelrimo_Pdp
TTCN_MODULES += suite/Pelrimo_IcmpChecks
TTCN_MODULES += suite/Pelrimo_UserPlane
TTCN_MODULES += suite/Pelrimo_Pco
TTCN_MODULES += suite/Pelrimo_Vty
TTCN_MODULES += suite/Pelrimo_Load
TTCN_MODULES += suite/Pelrimo

# --- module tests: PPP and PCO -----------------------------------------------
TEST_MODULES += tests/ppp/PAP_Tests
TEST_MODULES += tests/ppp/IPCP_Tests
TEST_MODULES += tests/pco/PCO_Tests
TEST_MODULES += tests/ppp/Payload_Classes_Tests

# --- module tests: transport -------------------------------------------------
TEST_MODULES += tests/transport/Transport_Ctrl
TEST_NATIVE_UNITS += tests/transport/Transport_CtrlDef
TEST_MODULES += tests/transport/Udp_Tests
TEST_NATIVE_UNITS += tests/transport/Udp_TestsDef
TEST_MODULES += tests/transport/Sctp_Tests
TEST_NATIVE_UNITS += tests/transport/Sctp_TestsDef
TEST_MODULES += tests/transport/SctpKernel_Tests
CXX_TESTS += tests/transport/port_units

# --- module tests: GTP-C -----------------------------------------------------
TEST_MODULES += tests/gtpc/GTPU_Types_Tests
TEST_MODULES += tests/gtpc/GTPC_Types_Tests
TEST_MODULES += tests/gtpc/GTPv1C_Templates_Tests
TEST_MODULES += tests/gtpc/GTPv1C_CodecPort_Tests
TEST_MODULES += tests/gtpc/GTPv1C_CodecPort_Sut_Tests

# --- module tests: GTP-U and IP ----------------------------------------------
TEST_MODULES += tests/gtpu/Tun_Judge
TEST_NATIVE_UNITS += tests/gtpu/Tun_JudgeDefs
TEST_MODULES += tests/gtpu/Kernel_Judge_Tests
TEST_MODULES += tests/gtpu/IP_Payload_Tests
TEST_MODULES += tests/gtpu/Native_Functions_Tests
TEST_MODULES += tests/gtpu/Peer_Process
TEST_NATIVE_UNITS += tests/gtpu/Peer_ProcessDefs
TEST_MODULES += tests/gtpu/GTPU_Port_Tests
TEST_MODULES += tests/gtpu/GTPU_Templates_Tests

# --- module tests: Diameter --------------------------------------------------
TEST_MODULES += tests/diameter/DIAMETER_Codec_Tests
TEST_MODULES += tests/diameter/DIAMETER_Dictionary_Tests
TEST_MODULES += tests/diameter/DIAMETER_Templates_Tests
TEST_MODULES += tests/diameter/DIAMETER_CreditControl_Tests
TEST_NATIVE_UNITS += tests/diameter/DIAMETER_Dictionary_Samples

# --- module tests: VTY -------------------------------------------------------
TEST_MODULES += tests/vty/VTY_Tests

# --- module tests: Gb ---------------------------------------------------------
TEST_MODULES += tests/gb/NS_Templates_Tests
TEST_MODULES += tests/gb/BSSGP_Templates_Tests
TEST_MODULES += tests/gb/RIM_Templates_Tests

# --- module tests: Diameter emulation ----------------------------------------
TEST_MODULES += tests/diameter_emulation/DIAMETER_Emulation_Tests
TEST_MODULES += tests/diameter_emulation/DIAMETER_Kernel_Tests
TEST_MODULES += tests/diameter_emulation/DIAMETER_Tables_Tests
TEST_MODULES += tests/diameter_emulation/DIAMETER_Peer_Tests
TEST_MODULES += tests/helpers/TCC_Functions_Tests
TEST_MODULES += tests/helpers/Misc_Helpers_Tests

# --- module tests: the suite's own helpers ----------------------------------
TEST_MODULES += tests/suite/Pelrimo_Tests
TEST_MODULES += tests/suite/Pelrimo_Held_Tests
TEST_MODULES += tests/suite/Guard_Fixture
TEST_MODULES += tests/suite/Pelrimo_Dia_Tests

# --- module tests: suite/run -------------------------------------------------
TEST_MODULES += tests/suite_run/Suite_Run_Fixture

# --- C++ tests (CXX_TESTS: <dir>/<name>, source <dir>/<name>.cc) -------------
CXX_TESTS += tests/gtpu/native_functions_test
CXX_TESTS += tests/vty/telnet_reader_test
CXX_TESTS += tests/suite/held_register_test
CXX_TESTS += tests/fuzz/fuzz_decoders
