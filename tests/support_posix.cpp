/* The tests' support on POSIX systems. */
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs as child processes and lends the tests pipes, locks, temporary folders and fake
// streams. start_tool forks a child whose output goes to two temporary files, and the
// started_program it returns carries the pid that signal_program, descriptor_target and
// wait_for_exit work on. The fake streams keep their state in two static structs, which
// test_stream and test_writer reset, so one stream of each kind can be in use at a time. hold_lock
// leaves a child holding a file lock until release_lock closes the pipe between them.
const bool on_posix = true;
// An exit status keeps the low 8 bits, so exit(-1) is read back as 255.
const int minus_one_status = 255;
const int folder_open_errno = EISDIR;
const int hangup_signal = SIGHUP, quit_signal = SIGQUIT, broken_pipe_signal = SIGPIPE, kill_signal = SIGKILL;

started_program
start_tool(const tool &program, const std::vector<std::string> &args, const run_options &options)
{
	// mkstemp writes the real name over the X's, so these arrays hold what the caller later reads.
	char out_name[] = "/tmp/pelmora-out-XXXXXX";
	char err_name[] = "/tmp/pelmora-err-XXXXXX";
	int out_fd = mkstemp(out_name);
	int err_fd = mkstemp(err_name);

	int input[2] = { -1, -1 };
	if (options.input_from_pipe && pipe(input) != 0)
		return started_program{ -1, 0, out_name, err_name };

	pid_t pid = fork();
	if (pid == 0) {
		int in_fd = options.input_from_pipe ? input[0] : open("/dev/null", O_RDONLY);
		dup2(in_fd, 0);
		dup2(options.out_path.empty() ? out_fd : open(options.out_path.c_str(), O_WRONLY), 1);
		dup2(err_fd, 2);
		// Runs after the dup2 calls, which copied what is needed to 0, 1 and 2. It also drops the
		// child's copy of the input pipe's write end, without which the program would never see
		// the end of its input.
		for (int fd = 3; fd < 256; fd++)
			close(fd);
		for (int fd : options.closed_descriptors)
			close(fd);
		if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
			_exit(126);
		// Ignored signals stay ignored across exec, so the test's own settings would reach the
		// program. The signals to ignore are set after this loop, which would undo them.
		for (int number = 1; number < NSIG; number++)
			signal(number, SIG_DFL);
		for (int number : options.ignored_signals)
			signal(number, SIG_IGN);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		// A limit of 0 is a real limit; a negative value means none.
		if (options.file_size_limit >= 0) {
			struct rlimit limit;
			limit.rlim_cur = limit.rlim_max = (rlim_t)options.file_size_limit;
			setrlimit(RLIMIT_FSIZE, &limit);
		}
		// A pending alarm survives exec: SIGALRM then ends a program that runs too long, and
		// wait_for_exit reports it as that signal.
		if (options.timeout_seconds > 0)
			alarm(options.timeout_seconds);
		// putenv keeps the pointer and makes no copy; the strings live in options, which lasts
		// until execv.
		for (const std::string &variable : options.environment)
			putenv(const_cast<char *>(variable.c_str()));
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(program.path.c_str()));
		for (const std::string &arg : args)
			argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);
		execv(program.path.c_str(), argv.data());
		// Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from
		// the test process, which would otherwise run and be written twice.
		_exit(127);
	}
	close(out_fd);
	close(err_fd);
	if (options.input_from_pipe) {
		// With the parent's read end closed, writing to a program that has exited fails instead of
		// blocking.
		close(input[0]);
		feed_pipe(fdopen(input[1], "wb"), options.input_bytes);
	}
	return started_program{ pid, options.timeout_seconds, out_name, err_name };
}

void
signal_program(const started_program &started, int signal)
{
	kill((pid_t)started.process, signal);
}

std::string
descriptor_target(const started_program &started, int descriptor)
{
	const std::string link =
	    "/proc/" + std::to_string(started.process) + "/fd/" + std::to_string(descriptor);
	char target[PATH_MAX];
	ssize_t length = readlink(link.c_str(), target, sizeof target);
	// readlink adds no terminating zero, so the length bounds the text; a closed descriptor or an
	// ended process gives "".
	return length > 0 ? std::string(target, (size_t)length) : "";
}

std::string
make_fifo(const std::string &folder)
{
	const std::string path = folder + "/fifo";
	return mkfifo(path.c_str(), 0600) == 0 ? path : "";
}

FILE *
open_fifo(const std::string &name)
{
	return fopen(name.c_str(), "wb");
}

full_pipe
fill_fifo(const std::string &name)
{
	// O_RDWR opens the FIFO without waiting for a reader, and O_NONBLOCK makes the write to a full
	// pipe fail, which ends the loop. A pipe of 65,536 bytes takes 16 blocks.
	full_pipe pipe = { open(name.c_str(), O_RDWR | O_NONBLOCK), 0 };
	static const char fill[4096] = {};
	if (pipe.descriptor >= 0)
		for (ssize_t n; (n = write(pipe.descriptor, fill, sizeof fill)) > 0;)
			pipe.filled += (size_t)n;
	return pipe;
}

std::string
drain_fifo(full_pipe *pipe, const std::string &until)
{
	std::string drained;
	char block[4096];
	// Waits at most about 5 seconds: 500 tries, 10 ms apart when nothing is there. The search for
	// until starts past the fill, which is also cut from the result.
	for (int i = 0; i < 500; i++) {
		ssize_t n = read(pipe->descriptor, block, sizeof block);
		if (n > 0)
			drained.append(block, (size_t)n);
		else if (drained.size() > pipe->filled &&
		    drained.find(until, pipe->filled) != std::string::npos)
			break;
		else
			usleep(10000);
	}
	close(pipe->descriptor);
	pipe->descriptor = -1;
	return drained.size() > pipe->filled ? drained.substr(pipe->filled) : "";
}

void
feed_pipe(FILE *pipe, const std::string &bytes)
{
	/* Without this, a reader that has gone would end the test with SIGPIPE. */
	struct sigaction ignore = {}, former;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &former);
	fwrite(bytes.data(), 1, bytes.size(), pipe);
	fclose(pipe);
	// Restored only after fclose, whose flush can itself raise SIGPIPE.
	sigaction(SIGPIPE, &former, nullptr);
}

run_result
wait_for_exit(const started_program &started)
{
	int wstatus = 0;
	waitpid((pid_t)started.process, &wstatus, 0);

	run_result result;
	result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
	// As a shell tells it: exit(3) gives status 3 and signal 0, a kill by signal 9 gives status
	// 137 and signal 9.
	result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + result.signal;
	return result;
}

temp_dir::temp_dir()
{
	char name[] = "/tmp/pelmora-test-XXXXXX";
	path = mkdtemp(name);
}

bool
running_as_root(void)
{
	return geteuid() == 0;
}

std::pair<long, long>
owner_of(const std::string &path)
{
	struct stat status;
	if (stat(path.c_str(), &status) != 0)
		return { -1, -1 };
	return { (long)status.st_uid, (long)status.st_gid };
}

bool
set_owner(const std::string &path, long owner, long group)
{
	// An owner or group of -1 leaves that id as it is.
	return chown(path.c_str(), (uid_t)owner, (gid_t)group) == 0;
}

std::string
command_output(const std::string &command)
{
	FILE *pipe = popen(command.c_str(), "r");
	std::string output;
	for (int c; (c = getc(pipe)) != EOF;)
		output += (char)c;
	pclose(pipe);
	return output;
}

FILE *
memory_stream(std::string &bytes)
{
	// The stream reads the string's own storage, so bytes must outlive it and keep its size.
	return fmemopen(bytes.data(), bytes.size(), "rb");
}

/* The one test_stream open at a time. */
static struct {
	std::string bytes;
	size_t position;
	// Counts what stdio fetched, read-ahead included, which can be more than the reader consumed.
	size_t delivered;
	int error;
} cookie;

static ssize_t
cookie_read(void *, char *buffer, size_t size)
{
	// A seek may set the position past the end; this test keeps the subtraction below from
	// wrapping round.
	if (cookie.position >= cookie.bytes.size()) {
		if (cookie.error == 0)
			return 0;
		errno = cookie.error;
		return -1;
	}
	size_t n = std::min(size, cookie.bytes.size() - cookie.position);
	memcpy(buffer, cookie.bytes.data() + cookie.position, n);
	cookie.position += n;
	cookie.delivered += n;
	return (ssize_t)n;
}

static int
cookie_seek(void *, off64_t *offset, int whence)
{
	off64_t from = 0;
	if (whence == SEEK_CUR)
		from = (off64_t)cookie.position;
	else if (whence == SEEK_END)
		from = (off64_t)cookie.bytes.size();
	if (from + *offset < 0)
		return -1;
	cookie.position = (size_t)(from + *offset);
	*offset = (off64_t)cookie.position;
	return 0;
}

FILE *
test_stream(const std::string &bytes, int error, bool seekable)
{
	cookie.bytes = bytes;
	cookie.position = 0;
	cookie.delivered = 0;
	cookie.error = error;
	cookie_io_functions_t functions = { cookie_read, nullptr, seekable ? cookie_seek : nullptr, nullptr };
	return fopencookie(nullptr, "rb", functions);
}

size_t
test_stream_delivered(void)
{
	return cookie.delivered;
}

/* The one test_writer open at a time. */
static struct {
	std::string bytes;
	int writes;
	// Counted from 1, so 0 lets every write succeed. A write here is one flush of the stdio
	// buffer, not one fwrite.
	int failing_write;
	bool close_fails;
} sink;

static ssize_t
sink_write(void *, const char *buffer, size_t size)
{
	if (++sink.writes == sink.failing_write) {
		errno = EIO;
		return 0; /* a cookie's write reports an error as 0 bytes */
	}
	sink.bytes.append(buffer, size);
	return (ssize_t)size;
}

static int
sink_close(void *)
{
	if (!sink.close_fails)
		return 0;
	errno = EIO;
	return -1;
}

FILE *
test_writer(int failing_write, bool close_fails)
{
	sink.bytes.clear();
	sink.writes = 0;
	sink.failing_write = failing_write;
	sink.close_fails = close_fails;
	cookie_io_functions_t functions = { nullptr, sink_write, nullptr, sink_close };
	return fopencookie(nullptr, "wb", functions);
}

std::string
test_writer_bytes(void)
{
	return sink.bytes;
}

// The lock needs a process of its own: fcntl locks belong to a process and never conflict with
// that process's other requests.
held_lock
hold_lock(const std::string &path, int64_t start, int64_t length)
{
	int locked[2], release[2];
	if (pipe2(locked, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe: " << strerror(errno);
		return held_lock{ -1, -1 };
	}
	pid_t pid = fork();
	if (pid == 0) {
		/*
		 * The child takes the lock, says so, and holds it until the pipe
		 * closes; the pipes are closed on exec, so no program run meanwhile
		 * keeps them open.
		 */
		close(locked[0]);
		close(release[1]);
		/* Nor does it keep another holder's pipe open, which would hold that one's lock for ever. */
		for (int other = 3; other < 256; other++)
			if (other != locked[1] && other != release[0])
				close(other);
		int fd = open(path.c_str(), O_RDWR);
		struct flock lock;
		memset(&lock, 0, sizeof lock);
		lock.l_type = F_WRLCK;
		lock.l_whence = SEEK_SET;
		lock.l_start = (off_t)start;
		// A length of 0 locks to the end of the file, however far it grows.
		lock.l_len = (off_t)length;
		char done = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'F';
		if (write(locked[1], &done, 1) != 1 || done != 'L')
			_exit(1);
		while (read(release[0], &done, 1) > 0)
			continue;
		_exit(0);
	}
	// Without this, the read below would wait for ever if the child ended before writing its byte.
	close(locked[1]);
	close(release[0]);
	char done = 'F';
	if (read(locked[0], &done, 1) != 1 || done != 'L')
		ADD_FAILURE() << "the child could not lock " << path;
	close(locked[0]);
	return held_lock{ pid, release[1] };
}

void
release_lock(const held_lock &lock)
{
	if (lock.holder < 0)
		return;
	close((int)lock.release);
	// Once the child is reaped its lock is surely gone, so the caller can take it at once.
	waitpid((pid_t)lock.holder, nullptr, 0);
}

bool
exited_with_failure(int status)
{
	// Takes a raw wait status, as death tests pass it; death by a signal is no failure here.
	return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

std::function<bool(int)>
killed_by(int signal)
{
	return [signal](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; };
}

std::string
ansi_text(const std::string &utf8)
{
	return utf8;
}

std::string
file_attributes(const std::string &)
{
	return "";
}

void
give_attributes(const std::string &, const std::string &)
{
}

FILE *
open_unshared(const std::string &path)
{
	return fopen(path.c_str(), "rb");
}

bool
under_wine()
{
	return false;
}
