// Bodies of Peer_Process: a child process per peer, its "ready" line read
// from a pipe.

#include "Peer_Process.hh"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace Peer__Process {

namespace {

namespace fs = std::filesystem;

// The build links every TTCN-3 source into build/gen; the link beside the
// executable's folder leads back to the source folder, where the scripts are.
fs::path script_dir()
{
	std::error_code ec;
	fs::path exe = fs::read_symlink("/proc/self/exe", ec);
	fs::path src = fs::read_symlink(exe.parent_path().parent_path() / "gen" / "Peer_Process.ttcn", ec);
	if (ec)
		TTCN_error("peer: cannot find the script folder: %s", ec.message().c_str());
	return src.parent_path();
}

class Pipe {
public:
	Pipe()
	{
		if (pipe(fd_) != 0)
			TTCN_error("peer: pipe failed: %s", strerror(errno));
	}
	~Pipe()
	{
		close_read();
		close_write();
	}
	Pipe(const Pipe&) = delete;
	Pipe& operator=(const Pipe&) = delete;
	int read_end() const { return fd_[0]; }
	int write_end() const { return fd_[1]; }
	void close_read() { close_fd(fd_[0]); }
	void close_write() { close_fd(fd_[1]); }

private:
	static void close_fd(int& fd)
	{
		if (fd >= 0)
			close(fd);
		fd = -1;
	}
	int fd_[2];
};

// Waits for the child's "ready\n"; seen gets what it wrote before that, or
// before it went quiet or away.
bool wait_ready(int fd, int timeout_ms, std::string& seen)
{
	char c;
	for (;;) {
		pollfd p{fd, POLLIN, 0};
		if (poll(&p, 1, timeout_ms) <= 0 || read(fd, &c, 1) != 1)
			return false;
		seen += c;
		if (seen.size() >= 6 && seen.compare(seen.size() - 6, 6, "ready\n") == 0)
			return true;
	}
}

int collect(pid_t pid)
{
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

INTEGER f__peer__start(const CHARSTRING& script, const CHARSTRING& args)
{
	std::vector<std::string> argv_s{"python3", (script_dir() / static_cast<const char*>(script)).string()};
	std::istringstream words(static_cast<const char*>(args));
	for (std::string w; words >> w;)
		argv_s.push_back(w);
	std::vector<char*> argv;
	for (std::string& s : argv_s)
		argv.push_back(s.data());
	argv.push_back(nullptr);

	Pipe out;
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid < 0)
		TTCN_error("peer: fork failed: %s", strerror(errno));
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		if (getppid() != parent)
			_exit(1);
		dup2(out.write_end(), 1);
		out.close_read();
		out.close_write();
		execvp(argv[0], argv.data());
		_exit(127);
	}
	out.close_write();
	std::string seen;
	if (!wait_ready(out.read_end(), 5000, seen)) {
		kill(pid, SIGTERM);
		int st = collect(pid);
		TTCN_error("peer: %s did not get ready (exit %d): %s", argv_s[1].c_str(), st, seen.c_str());
	}
	return INTEGER(static_cast<int>(pid));
}

INTEGER f__peer__stop(const INTEGER& pid)
{
	kill(static_cast<pid_t>(static_cast<int>(pid)), SIGTERM);
	return INTEGER(collect(static_cast<pid_t>(static_cast<int>(pid))));
}

} // namespace Peer__Process
