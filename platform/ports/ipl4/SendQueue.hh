// Messages a socket could not take yet, oldest first. The message at the
// head may wait there for the bound at most; after that the queue is
// stalled, and its owner gives up on the peer.
#ifndef IPL4_SEND_QUEUE_HH
#define IPL4_SEND_QUEUE_HH

#include <chrono>
#include <cstddef>
#include <deque>
#include <utility>

namespace ipl4 {

using Clock = std::chrono::steady_clock;

enum class SendStatus { Sent, WouldBlock, Failed };

// Item needs a member `data` with size(): the octets to send.
template <typename Item> class SendQueue {
public:
	explicit SendQueue(double bound_seconds) : bound_(bound_seconds) {}

	bool empty() const { return items_.empty(); }
	size_t size() const { return items_.size(); }
	size_t octets() const { return octets_; }
	double bound() const { return bound_.count(); }

	void push(Item item, Clock::time_point now)
	{
		if (items_.empty())
			head_since_ = now;
		octets_ += item.data.size();
		items_.push_back(std::move(item));
	}

	// Hands the items to send_one (Item& -> SendStatus), oldest first,
	// until the socket takes no more. A failed item is dropped (send_one
	// has said why) and the next one goes on.
	template <typename F> SendStatus drain(F&& send_one, Clock::time_point now)
	{
		while (!items_.empty()) {
			if (send_one(items_.front()) == SendStatus::WouldBlock)
				return SendStatus::WouldBlock;
			octets_ -= items_.front().data.size();
			items_.pop_front();
			head_since_ = now;
		}
		return SendStatus::Sent;
	}

	bool stalled(Clock::time_point now) const
	{
		return !items_.empty() && now - head_since_ > bound_;
	}

	void clear()
	{
		items_.clear();
		octets_ = 0;
	}

private:
	std::chrono::duration<double> bound_;
	std::deque<Item> items_;
	size_t octets_ = 0;
	Clock::time_point head_since_;
};

}

#endif
