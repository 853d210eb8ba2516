/* The platform layer on POSIX systems. */
#include "platform.h"

#include <string>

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
#include "undo.h"

/*
 * The interruptions: the signals that a user or the system sends to stop a
 * program, and SIGPIPE, which a reader that went away (PM_VIEW into head)
 * sends. Each runs the armed undo before it ends the run.
 */
static const int interruption_signals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

intptr_t
undo_handle(FILE *file)
{
	return fileno(file);
}

void
cut_and_unlock(intptr_t handle, int64_t length)
{
	struct flock unlock;

	memset(&unlock, 0, sizeof unlock);
	unlock.l_type = F_UNLCK;
	unlock.l_whence = SEEK_SET;
	if (ftruncate((int)handle, (off_t)length) != 0) {
		/* nothing more can be done from here */
	}
	fcntl((int)handle, F_SETLK, &unlock);
}

void
remove_named(const char *path)
{
	unlink(path);
}

/* Undoes what the run must not leave, then lets the signal end the process. */
static void
on_interruption(int signal_number)
{
	struct sigaction default_action = {};
	sigset_t unblocked = {};

	run_undo();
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
open_standard_streams(void)
{
	for (int descriptor = 0; descriptor <= 2; descriptor++)
		if (!open_standard_descriptor(descriptor))
			_exit(errno);
}

/* The interruption signals as a set. */
static sigset_t
interruption_set(void)
{
	sigset_t set = {};

	sigemptyset(&set);
	for (int signal_number : interruption_signals)
		sigaddset(&set, signal_number);
	return set;
}

void
catch_interruptions(void)
{
	signal(SIGXFSZ, SIG_IGN);

	struct sigaction action = {}, former = {};
	action.sa_handler = on_interruption;
	action.sa_mask = interruption_set();
	for (int signal_number : interruption_signals) {
		/* A signal ignored from the start (nohup, a background job) stays ignored. */
		if (sigaction(signal_number, NULL, &former) == 0 && former.sa_handler == SIG_IGN)
			continue;
		sigaction(signal_number, &action, NULL);
	}
}

void
take_arguments(int *, char ***, int *, char ***)
{
}

void
block_interruptions(void)
{
	sigset_t set = interruption_set();

	sigprocmask(SIG_BLOCK, &set, NULL);
}

void
unblock_interruptions(void)
{
	sigset_t set = interruption_set();

	sigprocmask(SIG_UNBLOCK, &set, NULL);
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
	if (set_whole_file_lock(file, F_WRLCK))
		return FILE_LOCKED;
	if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == EINVAL)
		return LOCKS_UNSUPPORTED;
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
	if (fflush(file) != 0)
		return false;
	/* A device or a pipe (/dev/null, a shell's pipe) has no disk to reach. */
	return fsync(fileno(file)) == 0 || errno == EINVAL;
}

bool
file_identity(FILE *file, uint64_t *device, uint64_t *number)
{
	struct stat status;

	if (fstat(fileno(file), &status) != 0)
		return false;
	*device = (uint64_t)status.st_dev;
	*number = (uint64_t)status.st_ino;
	return true;
}

bool
path_identity(const char *path, uint64_t *device, uint64_t *number)
{
	struct stat status;

	if (stat(path, &status) != 0)
		return false;
	*device = (uint64_t)status.st_dev;
	*number = (uint64_t)status.st_ino;
	return true;
}

bool
is_special_file(const char *path)
{
	struct stat status;

	return stat(path, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

std::string
path_beside(const char *path, const char *name)
{
	return posix_path_beside(path, name);
}

bool
claim_empty_folder(const char *path)
{
	if (mkdir(path, 0777) == 0)
		return true;
	if (errno != EEXIST)
		return false;
	DIR *folder = opendir(path);
	if (folder == NULL)
		return false;
	errno = 0;
	bool empty = true;
	for (struct dirent *item; empty && (item = readdir(folder)) != NULL;)
		empty = strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0;
	int read_errno = errno;
	closedir(folder);
	if (read_errno != 0) {
		errno = read_errno;
		return false;
	}
	if (!empty)
		errno = ENOTEMPTY;
	return empty;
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
list_in_code_page(FILE *)
{
	return false;
}

std::string
text_of_code_page(const char *bytes, size_t length)
{
	return std::string(bytes, length);
}

bool
replace_file(const char *from, const char *to)
{
	return rename(from, to) == 0;
}

bool
take_owner_and_mode(FILE *new_file, FILE *old_file)
{
	struct stat old_status, new_status;

	/* A file system that keeps no owners (FAT, say) gives both files the same, and no chown is needed. */
	if (fstat(fileno(old_file), &old_status) != 0 || fstat(fileno(new_file), &new_status) != 0)
		return false;
	if ((old_status.st_uid != new_status.st_uid || old_status.st_gid != new_status.st_gid) &&
	    fchown(fileno(new_file), old_status.st_uid, old_status.st_gid) != 0)
		return false;
	/* Where the bits cannot be set (FAT, say), the new file keeps its own. */
	fchmod(fileno(new_file), old_status.st_mode & 0777);
	return true;
}

/*
 * Syncs the folder at path, or its whole file system; one that cannot be
 * synced as such (EINVAL) has nothing to sync.
 */
static bool
sync_descriptor_of_folder(const char *path, bool whole_file_system)
{
	int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);

	if (folder < 0)
		return false;
	int synced = whole_file_system ? syncfs(folder) : fsync(folder);
	if (synced != 0 && errno == EINVAL)
		synced = 0;
	int sync_errno = errno;
	close(folder);
	if (synced != 0)
		errno = sync_errno;
	return synced == 0;
}

bool
sync_folder_of(const char *path)
{
	const char *slash = strrchr(path, '/');

	if (slash == NULL)
		return sync_descriptor_of_folder(".", false);
	if (slash == path)
		return sync_descriptor_of_folder("/", false);
	return sync_descriptor_of_folder(std::string(path, (size_t)(slash - path)).c_str(), false);
}

bool
sync_before_batch_close(FILE *file)
{
	return fflush(file) == 0;
}

bool
sync_folder_files(const char *folder)
{
	/* One syncfs costs a fifth of an fsync for each file of a taken-apart menu. */
	return sync_descriptor_of_folder(folder, true);
}

void
pause_briefly(void)
{
	const struct timespec pause = { 0, 50 * 1000 * 1000 };

	nanosleep(&pause, NULL);
}

void
write_text_now(const char *text, size_t length)
{
	fwrite(text, 1, length, stdout);
}

void
write_error_text(const char *text, size_t length)
{
	fwrite(text, 1, length, stderr);
}

void
ignore_broken_pipe(void)
{
	signal(SIGPIPE, SIG_IGN);
}

/* As many links in a row as Linux follows in one name (its MAXSYMLINKS). */
enum { MAX_LINKS_FOLLOWED = 40 };

bool
follow_links(const char *path, std::string *target)
{
	struct stat status;

	*target = path;
	for (int links = 0; lstat(target->c_str(), &status) == 0 && S_ISLNK(status.st_mode); links++) {
		if (links == MAX_LINKS_FOLLOWED) {
			errno = ELOOP;
			return false;
		}
		/* The length lstat tells may be short: 0 for the system's own links under /proc. */
		std::string name((size_t)status.st_size + 1, '\0');
		ssize_t length;
		while ((length = readlink(target->c_str(), &name[0], name.size())) >= 0 &&
		    (size_t)length == name.size())
			name.resize(name.size() * 2 + 256);
		if (length < 0)
			return false;
		name.resize((size_t)length);
		*target = posix_path_beside(target->c_str(), name.c_str());
	}
	return true;
}

uint64_t
name_count(const char *path)
{
	struct stat status;

	return stat(path, &status) == 0 ? (uint64_t)status.st_nlink : 0;
}
