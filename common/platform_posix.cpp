/* The platform layer on POSIX systems. */
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "path_rules.h"

/*
 * The signals that undo a run before they end it: those a user or the system
 * sends to stop a program, and SIGPIPE, which a reader that went away (PM_VIEW
 * into head) sends.
 */
static const int interruptions[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

enum undo_kind { UNDO_NOTHING, UNDO_CUT, UNDO_REMOVAL };

/*
 * The kept undos. A slot's kind is written last when an undo is kept and
 * first when it is dropped, so that a signal in between finds either nothing
 * or a whole one.
 */
static struct {
	volatile sig_atomic_t kind;
	int descriptor;
	off_t length;
	char path[4096];
} undos[UNDO_SLOTS];

void
run_undo(void)
{
	int saved_errno = errno;

	for (auto &undo : undos) {
		int kind = undo.kind;
		undo.kind = UNDO_NOTHING;
		if (kind == UNDO_CUT) {
			struct flock unlock;
			memset(&unlock, 0, sizeof unlock);
			unlock.l_type = F_UNLCK;
			unlock.l_whence = SEEK_SET;
			if (ftruncate(undo.descriptor, undo.length) != 0) {
				/* nothing more can be done from here */
			}
			fcntl(undo.descriptor, F_SETLK, &unlock);
		} else if (kind == UNDO_REMOVAL) {
			unlink(undo.path);
		}
	}
	errno = saved_errno;
}

void
keep_undo(int slot, FILE *file, int64_t length, const char *path)
{
	auto &undo = undos[slot];

	/* The fences keep the compiler from moving the fields' stores past kind's. */
	undo.kind = UNDO_NOTHING;
	std::atomic_signal_fence(std::memory_order_seq_cst);
	if (file != NULL) {
		undo.descriptor = fileno(file);
		undo.length = (off_t)length;
		std::atomic_signal_fence(std::memory_order_seq_cst);
		undo.kind = UNDO_CUT;
	} else if (path != NULL && strlen(path) < sizeof undo.path) {
		strcpy(undo.path, path);
		std::atomic_signal_fence(std::memory_order_seq_cst);
		undo.kind = UNDO_REMOVAL;
	}
}

/* Undoes what the run must not leave, then lets the signal end the process. */
static void
on_interruption(int signal_number)
{
	struct sigaction default_action;
	sigset_t unblocked;

	run_undo();
	memset(&default_action, 0, sizeof default_action);
	default_action.sa_handler = SIG_DFL;
	sigemptyset(&default_action.sa_mask);
	sigaction(signal_number, &default_action, NULL);
	sigemptyset(&unblocked);
	sigaddset(&unblocked, signal_number);
	sigprocmask(SIG_UNBLOCK, &unblocked, NULL);
	raise(signal_number);
	_exit(128 + signal_number);
}

/* Opens a closed standard descriptor on /dev/null; false when it cannot. */
static bool
open_standard_descriptor(int descriptor)
{
	if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
		return true;
	int null_descriptor = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
	if (null_descriptor < 0)
		return false;
	if (null_descriptor == descriptor)
		return true;
	/* Lower descriptors are open, so only a failed open lands elsewhere. */
	bool moved = dup2(null_descriptor, descriptor) == descriptor;
	close(null_descriptor);
	return moved;
}

void
start_process(int *, char ***, int *, char ***)
{
	int saved_errno = errno;

	for (int descriptor = 0; descriptor <= 2; descriptor++)
		if (!open_standard_descriptor(descriptor))
			_exit(errno);

	signal(SIGXFSZ, SIG_IGN);

	struct sigaction action, former;
	memset(&action, 0, sizeof action);
	action.sa_handler = on_interruption;
	sigemptyset(&action.sa_mask);
	for (int signal_number : interruptions)
		sigaddset(&action.sa_mask, signal_number);
	for (int signal_number : interruptions) {
		/* A signal ignored from the start (nohup, a background job) stays ignored. */
		if (sigaction(signal_number, NULL, &former) == 0 && former.sa_handler == SIG_IGN)
			continue;
		sigaction(signal_number, &action, NULL);
	}
	errno = saved_errno;
}

FILE *
open_path(const char *path, const char *mode)
{
	return fopen(path, mode);
}

std::filesystem::path
native_path(const char *path)
{
	return path;
}

int64_t
file_length(FILE *file)
{
	struct stat status;

	return fstat(fileno(file), &status) == 0 ? (int64_t)status.st_size : -1;
}

int64_t
tell_position(FILE *file)
{
	return (int64_t)ftello(file);
}

/* A record lock: it works on network file systems too, where they keep locks. */
static bool
set_whole_file_lock(FILE *file, short type)
{
	struct flock lock;

	memset(&lock, 0, sizeof lock);
	lock.l_type = type;
	lock.l_whence = SEEK_SET;
	lock.l_start = 0;
	lock.l_len = 0; /* to the end of the file, however far it grows */
	for (;;) {
		if (fcntl(fileno(file), F_SETLKW, &lock) == 0)
			return true;
		if (errno != EINTR)
			return false;
	}
}

lock_outcome
lock_file(FILE *file)
{
	int saved_errno = errno;

	if (set_whole_file_lock(file, F_WRLCK))
		return FILE_LOCKED;
	if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL) {
		errno = saved_errno;
		return LOCKS_UNSUPPORTED;
	}
	return LOCK_FAILED;
}

void
unlock_file(FILE *file)
{
	set_whole_file_lock(file, F_UNLCK);
}

bool
sync_file(FILE *file)
{
	return fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool
same_open_file(FILE *file, const char *path)
{
	int saved_errno = errno;
	struct stat open_status, path_status;
	bool same = fstat(fileno(file), &open_status) == 0 && stat(path, &path_status) == 0 &&
	    open_status.st_dev == path_status.st_dev && open_status.st_ino == path_status.st_ino;

	errno = saved_errno;
	return same;
}

bool
is_special_file(const char *path)
{
	int saved_errno = errno;
	struct stat status;
	bool special = stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);

	errno = saved_errno;
	return special;
}

std::string
path_beside(const char *path, const char *name)
{
	return posix_path_beside(path, name);
}

bool
is_folder(const char *path)
{
	DIR *folder = opendir(path);

	if (folder == NULL)
		return false;
	closedir(folder);
	return true;
}

std::string
join_path(const char *folder, const char *name)
{
	return posix_join_path(folder, name);
}

const char text_line_end[] = "\n";

bool
asks_for_usage(const char *)
{
	return false;
}

bool
command_of_text(const char *text, size_t length, std::string *command)
{
	command->assign(text, length);
	return true;
}

bool
replace_file(const char *from, const char *to)
{
	return rename(from, to) == 0;
}

void
copy_permissions(const char *from, const char *to)
{
	int saved_errno = errno;
	struct stat status;

	/* Where chmod fails (a file system without the bits, FAT say), the new file keeps its own. */
	if (stat(from, &status) == 0)
		chmod(to, status.st_mode & 0777);
	errno = saved_errno;
}

void
pause_briefly(void)
{
	int saved_errno = errno;
	const struct timespec pause = { 0, 50 * 1000 * 1000 };

	nanosleep(&pause, NULL);
	errno = saved_errno;
}

void
write_text(const char *text, size_t length)
{
	fwrite(text, 1, length, stdout);
}

void
ignore_broken_pipe(void)
{
	signal(SIGPIPE, SIG_IGN);
}
