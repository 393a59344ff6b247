// The register of the PDP contexts that the test cases of this process
// hold at the gateway: created, and not seen deleted. It lives as long as
// the process (the main test component's, which runs one test case after
// the other), so that a test case that ends without deleting its contexts
// (a runtime error, a stop from a component, its guard timer) leaves them
// to the next one, or to the deletion the control part runs after its
// last. A context is found by its own TEIC in constant time, so that a
// test case may hold thousands.

#include "Pelrimo_Held.hh"

#include <cstdint>
#include <unordered_map>
#include <vector>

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

class Register {
public:
	void put(const HeldContext& h)
	{
		const uint32_t key = key_of(h.teic());
		auto found = index_.find(key);
		if (found != index_.end()) {
			list_[found->second] = h;
			return;
		}
		index_.emplace(key, list_.size());
		list_.push_back(h);
	}

	// the last entry takes the place of the one that goes
	void drop(const OCTETSTRING& teic)
	{
		auto found = index_.find(key_of(teic));
		if (found == index_.end()) {
			return;
		}
		const size_t i = found->second;
		index_.erase(found);
		if (i + 1 != list_.size()) {
			list_[i] = list_.back();
			index_[key_of(list_[i].teic())] = i;
		}
		list_.pop_back();
	}

	const HeldContext *find(const OCTETSTRING& teic) const
	{
		auto found = index_.find(key_of(teic));
		return found == index_.end() ? nullptr : &list_[found->second];
	}

	size_t size() const { return list_.size(); }

	HeldContexts all() const
	{
		HeldContexts out(NULL_VALUE);
		for (size_t i = 0; i < list_.size(); i++) {
			out[int(i)] = list_[i];
		}
		return out;
	}

	void clear()
	{
		list_.clear();
		index_.clear();
	}

private:
	std::vector<HeldContext> list_;
	std::unordered_map<uint32_t, size_t> index_;
};

Register& process_register()
{
	static Register held;
	return held;
}

} // namespace

void f__held__put(const OCTETSTRING& teic, const OCTETSTRING& teic__remote, const BITSTRING& nsapi)
{
	process_register().put(HeldContext(teic, teic__remote, nsapi));
}

void f__held__drop(const OCTETSTRING& teic)
{
	process_register().drop(teic);
}

void f__held__rename(const OCTETSTRING& teic, const OCTETSTRING& new__teic)
{
	Register& held = process_register();
	const HeldContext *h = held.find(teic);
	if (h == nullptr) {
		return;
	}
	HeldContext renamed(new__teic, h->teic__remote(), h->nsapi());
	held.drop(teic);
	held.put(renamed);
}

BOOLEAN f__held__find(const OCTETSTRING& teic, HeldContext& h)
{
	const HeldContext *found = process_register().find(teic);
	if (found == nullptr) {
		return FALSE;
	}
	h = *found;
	return TRUE;
}

INTEGER f__held__count()
{
	return INTEGER(int(process_register().size()));
}

HeldContexts f__held__list()
{
	return process_register().all();
}

void f__held__clear()
{
	process_register().clear();
}

} // namespace Pelrimo__Held
