/*
 * A non-blocking pipe carries wake-ups: notify() writes one byte, and drain() reads until the pipe
 * is empty or the read fails.
 */
#include "WakePipe.hh"

#include <fcntl.h>
#include <unistd.h>

namespace ipl4 {

WakePipe::WakePipe()
{
	int fds[2];
	if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
		read_.reset(fds[0]);
		write_.reset(fds[1]);
	}
}

void WakePipe::notify() const
{
	// a full pipe is awake already
	const char byte = 1;
	ssize_t n = write(write_.get(), &byte, 1);
	(void)n;
}

void WakePipe::drain() const
{
	char buf[256];
	while (read(read_.get(), buf, sizeof buf) > 0) {
	}
}

}
