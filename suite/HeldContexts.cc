// The register of the PDP contexts that the test cases of this process
// hold at the gateway: created, and not seen deleted. It lives as long as
// the process (the main test component's, which runs one test case after
// the other), so that a test case that ends without deleting its contexts
// (a runtime error, a stop from a component, its guard timer) leaves them
// to the next one, or to the deletion the control part runs after its
// last. The register itself is HeldRegister's; this gives it TTCN-3's
// types.

#include "Pelrimo_Held.hh"

#include "HeldRegister.hh"

#include <cstdint>
#include <string>

namespace Pelrimo__Held {

namespace {

uint32_t key_of(const OCTETSTRING& teic)
{
	if (teic.lengthof() != 4) {
		TTCN_error("a held context's TEIC has %d octets, not 4", teic.lengthof());
	}
	const unsigned char *o = teic;
	return (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | o[3];
}

OCTETSTRING teic_of(uint32_t key)
{
	const unsigned char o[4] = { (unsigned char) (key >> 24), (unsigned char) (key >> 16),
				     (unsigned char) (key >> 8), (unsigned char) key };
	return OCTETSTRING(4, o);
}

held::Context plain(const OCTETSTRING& teic, const OCTETSTRING& teic_remote, const BITSTRING& nsapi)
{
	return { key_of(teic), key_of(teic_remote), unsigned(bit2int(nsapi)) };
}

HeldContext ttcn_of(const held::Context& c)
{
	return HeldContext(teic_of(c.teic), teic_of(c.teid), int2bit(int(c.nsapi), 4));
}

struct ProcessRegister {
	held::Register held;
	// the failed write of its copy on disk has been told
	bool told = false;
};

ProcessRegister& process()
{
	static ProcessRegister p;
	return p;
}

held::Register& process_register()
{
	return process().held;
}

// once, when the copy on disk could not be written
void tell_broken()
{
	ProcessRegister& p = process();
	if (!p.told && !p.held.record_broken().empty()) {
		p.told = true;
		TTCN_warning("the register of held contexts on disk is incomplete from here on: %s",
			     p.held.record_broken().c_str());
	}
}

} // namespace

void f__held__put(const OCTETSTRING& teic, const OCTETSTRING& teic__remote, const BITSTRING& nsapi)
{
	process_register().put(plain(teic, teic__remote, nsapi));
	tell_broken();
}

void f__held__add(const OCTETSTRING& teic, const OCTETSTRING& teic__remote, const BITSTRING& nsapi)
{
	process_register().add(plain(teic, teic__remote, nsapi));
	tell_broken();
}

void f__held__drop(const OCTETSTRING& teic)
{
	process_register().drop(key_of(teic));
	tell_broken();
}

void f__held__drop__entry(const HeldContext& h)
{
	process_register().drop_entry(plain(h.teic(), h.teic__remote(), h.nsapi()));
	tell_broken();
}

BOOLEAN f__held__has(const HeldContext& h)
{
	return process_register().has(plain(h.teic(), h.teic__remote(), h.nsapi()));
}

void f__held__rename(const OCTETSTRING& teic, const OCTETSTRING& new__teic)
{
	process_register().rename(key_of(teic), key_of(new__teic));
	tell_broken();
}

BOOLEAN f__held__find(const OCTETSTRING& teic, HeldContext& h)
{
	const held::Context *found = process_register().find(key_of(teic));
	if (found == nullptr) {
		return FALSE;
	}
	h = ttcn_of(*found);
	return TRUE;
}

INTEGER f__held__count()
{
	return INTEGER(int(process_register().size()));
}

HeldContexts f__held__list()
{
	HeldContexts out(NULL_VALUE);
	const std::vector<held::Context> all = process_register().all();
	for (std::size_t i = 0; i < all.size(); i++) {
		out[int(i)] = ttcn_of(all[i]);
	}
	return out;
}

void f__held__clear()
{
	process_register().clear();
	tell_broken();
}

void f__held__mark__tried(const HeldContext& h)
{
	process_register().mark_tried(plain(h.teic(), h.teic__remote(), h.nsapi()));
}

BOOLEAN f__held__tried(const HeldContext& h)
{
	return process_register().tried(plain(h.teic(), h.teic__remote(), h.nsapi()));
}

INTEGER f__held__untried()
{
	return INTEGER(int(process_register().untried()));
}

void f__held__unclaim()
{
	process_register().unclaim_all();
}

BOOLEAN f__held__claim(const OCTETSTRING& teic, const CHARSTRING& kind, const OCTETSTRING& value, OCTETSTRING& holder)
{
	uint32_t other = 0;
	const std::string v((const char *) (const unsigned char *) value, value.lengthof());
	if (process_register().claim(key_of(teic), std::string((const char *) kind, kind.lengthof()), v, other)) {
		return TRUE;
	}
	holder = teic_of(other);
	return FALSE;
}

void f__held__record(const CHARSTRING& path, const CHARSTRING& gateway)
{
	if (path.lengthof() == 0) {
		return;
	}
	std::string why;
	if (!process_register().record((const char *)path, (const char *)gateway, why)) {
		TTCN_warning("the register of held contexts is not kept on disk: %s", why.c_str());
	}
	tell_broken();
}

} // namespace Pelrimo__Held
