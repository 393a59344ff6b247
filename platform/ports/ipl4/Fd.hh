// Owning file descriptor.
#ifndef IPL4_FD_HH
#define IPL4_FD_HH

#include <unistd.h>
#include <utility>

namespace ipl4 {

class Fd {
public:
	explicit Fd(int fd = -1) : fd_(fd) {}
	~Fd() { reset(); }
	// The source is left with -1, so its destructor closes nothing.
	Fd(Fd&& other) noexcept : fd_(other.release()) {}
	// release() empties the source before reset() looks at this object, so even a move onto itself
	// keeps the descriptor open.
	Fd& operator=(Fd&& other) noexcept { reset(other.release()); return *this; }
	Fd(const Fd&) = delete;
	Fd& operator=(const Fd&) = delete;

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	int release() { return std::exchange(fd_, -1); }
	void reset(int fd = -1) {
		if (fd_ >= 0)
			::close(fd_);
		fd_ = fd;
	}

private:
	int fd_;
};

}

#endif
