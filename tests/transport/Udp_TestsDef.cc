// Native helpers of Udp_Tests.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "IPL4asp_Control.hh"
#include "Udp_Tests.hh"

namespace Udp__Tests {

Socket__API__Definitions::Result f__guarded__listen(Guarded__PT& pt, const CHARSTRING& host,
						    const INTEGER& portnr,
						    const Socket__API__Definitions::ProtoTuple& proto,
						    const IPL4asp__Types::OptionList& options)
{
	// a user port is its provider: no cast needed
	return IPL4asp__PortType::f__IPL4__PROVIDER__listen(pt, host, portnr, proto, options);
}

void f__blast(const CHARSTRING& host, const INTEGER& portnr, const INTEGER& count, const INTEGER& size)
{
	int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		TTCN_error("f_blast: socket: %s", strerror(errno));
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_port = htons((int)portnr);
	inet_pton(AF_INET, host, &to.sin_addr);
	std::vector<unsigned char> buf((int)size, 0x5a);
	for (int i = 0; i < (int)count; i++) {
		const uint32_t seq = htonl(i);
		std::memcpy(buf.data(), &seq, sizeof seq);
		if (sendto(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
			close(fd);
			TTCN_error("f_blast: sendto: %s", strerror(errno));
		}
	}
	close(fd);
}

}
