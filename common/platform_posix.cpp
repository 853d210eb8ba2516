/* The platform layer on POSIX systems. */
#include "platform.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool
seek_position(FILE *file, int64_t offset)
{
	return fseeko(file, (off_t)offset, SEEK_SET) == 0;
}

bool
cut_file(FILE *file, int64_t length)
{
	return fflush(file) == 0 && ftruncate(fileno(file), (off_t)length) == 0;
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

FILE *
open_stream(const char *path, const char *mode)
{
	return fopen(path, mode);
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
	const char *slash = strrchr(path, '/');

	if (name[0] == '/' || slash == NULL)
		return name;
	if (slash == path)
		return join_path("/", name);
	return join_path(std::string(path, (size_t)(slash - path)).c_str(), name);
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
	std::string path = folder;

	if (!path.empty() && path.back() != '/')
		path += '/';
	return path + name;
}

bool
replace_file(const char *from, const char *to)
{
	return rename(from, to) == 0;
}

void
write_text(const char *text, size_t length)
{
	fwrite(text, 1, length, stdout);
}
