/*
 * Resolves a host and port to a socket address, trying the literal form first, then the stored
 * names, and calling the lookup function only for a name not yet stored.
 */
#include "NameCache.hh"

namespace ipl4 {

NameCache::NameCache()
	: lookup_([](const std::string& host, SocketAddress& out, Failure& err) {
		  return SocketAddress::resolve(host, 0, out, err);
	  })
{
}

bool NameCache::resolve(const std::string& host, int port, SocketAddress& out, Failure& err)
{
	if (!SocketAddress::port_valid(port, err))
		return false;
	// literal addresses and the wildcard need no resolver
	if (SocketAddress::from_literal(host, port, out))
		return true;
	auto it = names_.find(host);
	if (it == names_.end()) {
		SocketAddress found;
		if (!lookup_(host, found, err))
			return false;
		it = names_.emplace(host, found).first;
	}
	// Entries are shared by all ports of a host, so the port goes into the copy only.
	out = it->second;
	out.set_port(port);
	return true;
}

}
