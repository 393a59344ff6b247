// Wakes the port's fd handler from the threads of a stack that has no
// descriptors of its own.
#ifndef IPL4_WAKE_PIPE_HH
#define IPL4_WAKE_PIPE_HH

#include "Fd.hh"

namespace ipl4 {

class WakePipe {
public:
	WakePipe();
	bool ok() const { return bool(read_); }
	int read_fd() const { return read_.get(); }
	void notify() const;   // from any thread
	void drain() const;

private:
	Fd read_, write_;
};

}

#endif
