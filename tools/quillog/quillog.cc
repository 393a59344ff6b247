// quillog: sends lines of text as GSMTAP log datagrams over UDP.
//
// Every line read from a file (or standard input) becomes one GSMTAP v2
// datagram of the LOG type, so that a protocol analyser or any GSMTAP
// receiver can show arbitrary text next to the traffic it captures.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <getopt.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "mirvcore.h"

namespace {

constexpr const char *kDefaultHost = "127.0.0.1";
constexpr long kDefaultPort = MIRV_GSMTAP_UDP_PORT;

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;   // usage error, failed send, read error
constexpr int kExitNoResource = 2; // input or socket could not be opened

struct Settings {
    std::string host = kDefaultHost;
    long port = kDefaultPort; // as converted; only the low 16 bits are used
    std::string proc_name = "tarnwick";
    std::string subsys_name = "unknown";
    std::optional<std::string> input_path; // none: standard input
};

void print_usage()
{
    std::printf("Quillog Usage:\n"
                "\tquillog [-a HOSTNAME] [-p PORTNR] [-n PROC_NAME] [-s SUBSYS] [-h] [FILE]\n"
                "\n"
                " -a  --remote-address HOSTNAME     Destination IP destination address (default: %s)\n"
                " -p  --remote-port PORTNR          Destination UDP Port number (default: %ld)\n"
                " -n  --process-name PROC_NAME      Process name to include in GSMTAP LOG header\n"
                " -s  --subsys-name SUBSYS          Subsystem name to include in GSMTAP LOG header\n"
                " -h  --help                        This help message\n",
                kDefaultHost, kDefaultPort);
}

// Either the settings to run with, or the exit status to end with at once.
struct ParseResult {
    std::optional<Settings> settings;
    int exit_status = kExitOk;
};

ParseResult parse_command_line(int argc, char **argv)
{
    const option long_options[] = {
        {"remote-address", required_argument, nullptr, 'a'},
        {"remote-port", required_argument, nullptr, 'p'},
        {"process-name", required_argument, nullptr, 'n'},
        {"subsys-name", required_argument, nullptr, 's'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    Settings settings;
    int opt;
    // -h and usage errors take effect where the parser meets them, so the
    // order of the options decides between status 0 and 1.
    while ((opt = getopt_long(argc, argv, "a:p:n:s:h", long_options, nullptr)) != -1) {
        switch (opt) {
        case 'a':
            settings.host = optarg;
            break;
        case 'p': {
            // White space and a sign before the digits are taken, as strtol
            // takes them; anything that is no number is refused, for a port
            // of its digits or port 0 would get the lines nobody awaits.
            char *end = nullptr;
            errno = 0;
            const long port = std::strtol(optarg, &end, 10);
            if (end == optarg || *end != '\0' || errno == ERANGE) {
                std::fprintf(stderr, "%s: -p needs a decimal port number, not '%s'\n", argv[0], optarg);
                print_usage();
                return {std::nullopt, kExitFailure};
            }
            settings.port = port;
            break;
        }
        case 'n':
            settings.proc_name = optarg;
            break;
        case 's':
            settings.subsys_name = optarg;
            break;
        case 'h':
            print_usage();
            return {std::nullopt, kExitOk};
        default: // getopt_long has already said what was wrong
            print_usage();
            return {std::nullopt, kExitFailure};
        }
    }
    // Further file names are ignored; "-" is a file name like any other.
    if (optind < argc)
        settings.input_path = argv[optind];
    return {settings, kExitOk};
}

// The 100-octet GSMTAP + LOG header. Built once; only the time stamp
// changes from one datagram to the next.
class LogHeader {
public:
    static constexpr std::size_t kSize = 100;

    LogHeader(const std::string &proc_name, const std::string &subsys_name)
    {
        bytes_.fill(0);
        bytes_[0] = 2;    // GSMTAP version
        bytes_[1] = 4;    // header length in 32-bit words
        bytes_[2] = 0x10; // payload type LOG
        mirv_strlcpy(field(kProcNameOffset), proc_name.c_str(), kNameSize);
        bytes_[kLevelOffset] = 3;
        mirv_strlcpy(field(kSubsysOffset), subsys_name.c_str(), kNameSize);
    }

    void set_time(const timeval &tv)
    {
        put_be32(kSecondsOffset, static_cast<std::uint32_t>(tv.tv_sec));
        put_be32(kMicrosOffset, static_cast<std::uint32_t>(tv.tv_usec));
    }

    void *data() { return bytes_.data(); }

private:
    static constexpr std::size_t kSecondsOffset = 16;
    static constexpr std::size_t kMicrosOffset = 20;
    static constexpr std::size_t kProcNameOffset = 24;
    static constexpr std::size_t kLevelOffset = 44;
    static constexpr std::size_t kSubsysOffset = 48;
    static constexpr std::size_t kNameSize = 16;

    char *field(std::size_t offset) { return reinterpret_cast<char *>(&bytes_[offset]); }

    void put_be32(std::size_t offset, std::uint32_t v)
    {
        bytes_[offset] = static_cast<std::uint8_t>(v >> 24);
        bytes_[offset + 1] = static_cast<std::uint8_t>(v >> 16);
        bytes_[offset + 2] = static_cast<std::uint8_t>(v >> 8);
        bytes_[offset + 3] = static_cast<std::uint8_t>(v);
    }

    std::array<std::uint8_t, kSize> bytes_;
};

// Owns a descriptor and closes it when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Says what kept the socket from being opened. A name that does not
// resolve is named as such (the library's errno for it says no more than
// "No such device or address"); anything else by its system error.
std::string why_no_socket(const std::string &host, int socket_errno)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == 0) {
        freeaddrinfo(found);
        return std::strerror(socket_errno);
    }
    return "the name " + host + " did not resolve (" + gai_strerror(rc) + ")";
}

int run(const Settings &settings)
{
    // The input is opened before the socket, so a bad file name is reported
    // as such even when the destination is unusable too.
    UniqueFile owned_input;
    std::FILE *input = stdin;
    if (settings.input_path) {
        owned_input.reset(std::fopen(settings.input_path->c_str(), "r"));
        if (!owned_input) {
            std::fprintf(stderr, "Unable to open %s: %s\n",
                         settings.input_path->c_str(), std::strerror(errno));
            return kExitNoResource;
        }
        input = owned_input.get();
    }

    const auto port = static_cast<std::uint16_t>(
        static_cast<unsigned long>(settings.port) & 0xffffu);
    const UniqueFd sock(gsmtap_source_init_fd(settings.host.c_str(), port));
    if (sock.get() < 0) {
        const int socket_errno = errno;
        std::fprintf(stderr, "Unable to create GSMTAP socket: %s\n",
                     why_no_socket(settings.host, socket_errno).c_str());
        return kExitNoResource;
    }

    LogHeader header(settings.proc_name, settings.subsys_name);

    // fgets() reads at most size - 1 characters, stops after a newline and
    // always leaves a zero octet behind what it read; a longer line simply
    // goes out in several datagrams. The text ends at its first zero octet,
    // as the LOG payload is a C string.
    std::array<char, 1024> line;
    while (std::fgets(line.data(), static_cast<int>(line.size()), input) != nullptr) {
        // Stamp each line when it is sent, not when the header was built.
        timeval now{};
        mirv_gettimeofday(&now, nullptr);
        header.set_time(now);

        iovec parts[2];
        parts[0].iov_base = header.data();
        parts[0].iov_len = LogHeader::kSize;
        parts[1].iov_base = line.data();
        parts[1].iov_len = std::strlen(line.data()) + 1;

        const ssize_t written = writev(sock.get(), parts, 2);
        if (written <= 0) {
            std::fprintf(stderr, "Short write on GSMTAP socket: %d (%s)\n",
                         static_cast<int>(written), std::strerror(errno));
            return kExitFailure;
        }
    }

    // A read error must not pass for the end of the input: the rest of the
    // text would be lost without a word and the run reported as a success.
    const int read_errno = errno; // before anything else can change it
    if (std::ferror(input)) {
        std::fprintf(stderr, "Unable to read %s: %s\n",
                     settings.input_path ? settings.input_path->c_str() : "standard input",
                     std::strerror(read_errno));
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    const ParseResult parsed = parse_command_line(argc, argv);
    if (!parsed.settings)
        return parsed.exit_status;
    return run(*parsed.settings);
}
