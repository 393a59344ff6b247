// The register of the PDP contexts that the test cases of this process
// hold at the gateway: created, and not seen deleted. It lives as long as
// the process (the main test component's, which runs one test case after
// the other), so that a test case that ends without deleting its contexts
// (a runtime error, a stop from a component, its guard timer) leaves them
// to the next one, or to the deletion the control part runs after its
// last. A context is found by its own TEIC in constant time, so that a
// test case may hold thousands.
//
// A gateway that answers one Create twice makes two contexts for one own
// TEIC: the second is held beside the first (an extra entry), so that the
// clean-up deletes both. And what the gateway gave a context that no other
// context may have at the same time (its TEIDs, its address) is claimed
// under the context's own TEIC, for as long as the context is held.

#include "Pelrimo_Held.hh"

#include <cstdint>
#include <string>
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

OCTETSTRING teic_of(uint32_t key)
{
	const unsigned char o[4] = { (unsigned char) (key >> 24), (unsigned char) (key >> 16),
				     (unsigned char) (key >> 8), (unsigned char) key };
	return OCTETSTRING(4, o);
}

bool same_entry(const HeldContext& a, const HeldContext& b)
{
	return a.teic() == b.teic() && a.teic__remote() == b.teic__remote();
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

	// another context of the same own TEIC
	void add(const HeldContext& h)
	{
		if (index_.count(key_of(h.teic())) == 0) {
			put(h);
			return;
		}
		for (const HeldContext& e : extra_) {
			if (same_entry(e, h)) {
				return;
			}
		}
		extra_.push_back(h);
	}

	// The context of that TEIC; an extra one of it takes its place.
	void drop(const OCTETSTRING& teic)
	{
		const uint32_t key = key_of(teic);
		auto found = index_.find(key);
		if (found == index_.end()) {
			return;
		}
		const size_t i = found->second;
		unclaim(key);
		for (size_t x = 0; x < extra_.size(); x++) {
			if (key_of(extra_[x].teic()) == key) {
				list_[i] = extra_[x];
				extra_.erase(extra_.begin() + x);
				return;
			}
		}
		remove_at(i);
	}

	// that very context, its own and the gateway's TEIC
	void drop_entry(const HeldContext& h)
	{
		for (size_t x = 0; x < extra_.size(); x++) {
			if (same_entry(extra_[x], h)) {
				extra_.erase(extra_.begin() + x);
				return;
			}
		}
		const HeldContext *main = find(h.teic());
		if (main != nullptr && same_entry(*main, h)) {
			drop(h.teic());
		}
	}

	bool has(const HeldContext& h) const
	{
		const HeldContext *main = find(h.teic());
		if (main != nullptr && same_entry(*main, h)) {
			return true;
		}
		for (const HeldContext& e : extra_) {
			if (same_entry(e, h)) {
				return true;
			}
		}
		return false;
	}

	void rename(const OCTETSTRING& teic, const OCTETSTRING& new_teic)
	{
		const HeldContext *h = find(teic);
		if (h == nullptr) {
			return;
		}
		HeldContext renamed(new_teic, h->teic__remote(), h->nsapi());
		const uint32_t from = key_of(teic), to = key_of(new_teic);
		std::vector<std::string> claims;
		auto c = claimed_.find(from);
		if (c != claimed_.end()) {
			claims = std::move(c->second);
			claimed_.erase(c);
		}
		remove_at(index_.find(from)->second);
		put(renamed);
		for (HeldContext& e : extra_) {
			if (key_of(e.teic()) == from) {
				e.teic() = new_teic;
			}
		}
		for (const std::string& k : claims) {
			claims_[k] = to;
		}
		if (!claims.empty()) {
			claimed_[to] = std::move(claims);
		}
	}

	const HeldContext *find(const OCTETSTRING& teic) const
	{
		auto found = index_.find(key_of(teic));
		return found == index_.end() ? nullptr : &list_[found->second];
	}

	size_t size() const { return list_.size() + extra_.size(); }

	HeldContexts all() const
	{
		HeldContexts out(NULL_VALUE);
		int n = 0;
		for (const HeldContext& h : list_) {
			out[n++] = h;
		}
		for (const HeldContext& h : extra_) {
			out[n++] = h;
		}
		return out;
	}

	void clear()
	{
		list_.clear();
		index_.clear();
		extra_.clear();
		unclaim_all();
	}

	void unclaim_all()
	{
		claims_.clear();
		claimed_.clear();
	}

	// False, with the holder's own TEIC, when another context held has the
	// value of that kind; a context not held claims nothing. A new value of
	// a kind replaces the context's old one.
	bool claim(const OCTETSTRING& teic, const std::string& kind, const OCTETSTRING& value, uint32_t& holder)
	{
		const uint32_t key = key_of(teic);
		if (index_.count(key) == 0) {
			return true;
		}
		const std::string k = kind + '\0' + std::string((const char *) (const unsigned char *) value,
								 value.lengthof());
		auto found = claims_.find(k);
		if (found != claims_.end() && found->second != key) {
			holder = found->second;
			return false;
		}
		std::vector<std::string>& mine = claimed_[key];
		for (size_t i = 0; i < mine.size(); i++) {
			if (mine[i].compare(0, kind.size() + 1, kind + '\0') == 0 && mine[i] != k) {
				claims_.erase(mine[i]);
				mine.erase(mine.begin() + i);
				break;
			}
		}
		if (found == claims_.end()) {
			claims_.emplace(k, key);
			mine.push_back(k);
		}
		return true;
	}

private:
	// the last entry takes the place of the one that goes
	void remove_at(size_t i)
	{
		index_.erase(key_of(list_[i].teic()));
		if (i + 1 != list_.size()) {
			list_[i] = list_.back();
			index_[key_of(list_[i].teic())] = i;
		}
		list_.pop_back();
	}

	void unclaim(uint32_t key)
	{
		auto c = claimed_.find(key);
		if (c == claimed_.end()) {
			return;
		}
		for (const std::string& k : c->second) {
			claims_.erase(k);
		}
		claimed_.erase(c);
	}

	std::vector<HeldContext> list_;
	std::unordered_map<uint32_t, size_t> index_;
	// the second contexts of an own TEIC, few
	std::vector<HeldContext> extra_;
	// a claimed kind and value, and the own TEIC that holds it
	std::unordered_map<std::string, uint32_t> claims_;
	std::unordered_map<uint32_t, std::vector<std::string>> claimed_;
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

void f__held__add(const OCTETSTRING& teic, const OCTETSTRING& teic__remote, const BITSTRING& nsapi)
{
	process_register().add(HeldContext(teic, teic__remote, nsapi));
}

void f__held__drop(const OCTETSTRING& teic)
{
	process_register().drop(teic);
}

void f__held__drop__entry(const HeldContext& h)
{
	process_register().drop_entry(h);
}

BOOLEAN f__held__has(const HeldContext& h)
{
	return process_register().has(h);
}

void f__held__rename(const OCTETSTRING& teic, const OCTETSTRING& new__teic)
{
	process_register().rename(teic, new__teic);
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

void f__held__unclaim()
{
	process_register().unclaim_all();
}

BOOLEAN f__held__claim(const OCTETSTRING& teic, const CHARSTRING& kind, const OCTETSTRING& value, OCTETSTRING& holder)
{
	uint32_t other = 0;
	if (process_register().claim(teic, std::string((const char *) kind, kind.lengthof()), value, other)) {
		return TRUE;
	}
	holder = teic_of(other);
	return FALSE;
}

} // namespace Pelrimo__Held
