// Host names of the transport port resolved once: a send names its peer by
// text in every message, and a lookup per message would stall the
// component on a slow resolver.
#ifndef IPL4_NAME_CACHE_HH
#define IPL4_NAME_CACHE_HH

#include <functional>
#include <map>
#include <string>

#include "Failure.hh"
#include "SocketAddress.hh"

namespace ipl4 {

class NameCache {
public:
	// looks a host up without a port (the resolver, unless a test gives another)
	using Lookup = std::function<bool(const std::string& host, SocketAddress& out, Failure& err)>;

	NameCache();
	explicit NameCache(Lookup lookup) : lookup_(std::move(lookup)) {}

	// as SocketAddress::resolve; a name is looked up on its first use only,
	// a failed lookup is not kept
	bool resolve(const std::string& host, int port, SocketAddress& out, Failure& err);
	void clear() { names_.clear(); }

private:
	Lookup lookup_;
	std::map<std::string, SocketAddress> names_;
};

}

#endif
