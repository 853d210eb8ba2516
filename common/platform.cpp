/*
 * Gives the program one set of file, lock, path and output calls, written once over the Windows
 * API and once over POSIX; the preprocessor keeps one half. The file calls take a stdio stream but
 * act on the descriptor or handle beneath it, which knows nothing of bytes still in the stream's
 * buffer. Several calls put errno back, so an error number met earlier outlives them.
 */
#include "platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32

#include <windows.h>
#include <io.h>

static HANDLE
file_handle(FILE *file)
{
	return (HANDLE)_get_osfhandle(_fileno(file));
}

int64_t
file_length(FILE *file)
{
	int saved_errno = errno;
	// A failure gives -1, and bytes not yet flushed are not counted.
	int64_t length = _filelengthi64(_fileno(file));

	errno = saved_errno;
	return length;
}

int64_t
tell_position(FILE *file)
{
	return _ftelli64(file);
}

bool
seek_position(FILE *file, int64_t offset)
{
	return _fseeki64(file, offset, SEEK_SET) == 0;
}

bool
cut_file(FILE *file, int64_t length)
{
	int saved_errno = errno;
	LARGE_INTEGER end;

	// Bytes left in the buffer would otherwise be written after the cut and could lengthen the
	// file again.
	fflush(file);
	end.QuadPart = length;
	HANDLE handle = file_handle(file);
	// SetEndOfFile cuts at the handle's position, so that is moved first.
	bool cut = SetFilePointerEx(handle, end, NULL, FILE_BEGIN) && SetEndOfFile(handle);
	errno = saved_errno;
	return cut;
}

lock_outcome
lock_file(FILE *file)
{
	OVERLAPPED from_start = {};

	// Waits while another holder has the lock; the two MAXDWORDs are the low and high halves of
	// the range's length.
	if (LockFileEx(file_handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start))
		return FILE_LOCKED;
	switch (GetLastError()) {
	case ERROR_NOT_SUPPORTED:
	case ERROR_INVALID_FUNCTION:
	case ERROR_INVALID_PARAMETER:
		return LOCKS_UNSUPPORTED;
	case ERROR_ACCESS_DENIED:
	case ERROR_LOCK_VIOLATION:
		errno = EACCES;
		return LOCK_FAILED;
	default:
		errno = EIO;
		return LOCK_FAILED;
	}
}

void
unlock_file(FILE *file)
{
	int saved_errno = errno;
	OVERLAPPED from_start = {};

	// The range has to match the one lock_file took.
	UnlockFileEx(file_handle(file), 0, MAXDWORD, MAXDWORD, &from_start);
	errno = saved_errno;
}

bool
is_folder(const char *path)
{
	DWORD attributes = GetFileAttributesA(path);

	if (attributes == INVALID_FILE_ATTRIBUTES) {
		errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
		return false;
	}
	if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
		errno = ENOTDIR;
		return false;
	}
	return true;
}

std::string
join_path(const char *folder, const char *name)
{
	std::string path = folder;
	// "D:" and "a" give "D:a"; a separator would name the drive's root instead.
	bool drive_alone = path.size() == 2 && path[1] == ':';

	if (!path.empty() && !drive_alone && path.back() != '\\' && path.back() != '/')
		path += '\\';
	return path + name;
}

void
write_text(const char *text, size_t length)
{
	HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD mode;

	// GetConsoleMode fails when output goes to a file or pipe, which then gets the UTF-8 bytes
	// unchanged.
	if (length > 0 && GetConsoleMode(console, &mode)) {
		int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
		std::wstring wide((size_t)count, L'\0');
		DWORD written;
		// WriteConsoleW bypasses stdout's buffer, so earlier text has to go out first to keep its
		// order.
		fflush(stdout);
		if (count > 0 && MultiByteToWideChar(CP_UTF8, 0, text, (int)length, &wide[0], count) == count &&
		    WriteConsoleW(console, wide.data(), (DWORD)count, &written, NULL))
			return;
	}
	fwrite(text, 1, length, stdout);
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t
file_length(FILE *file)
{
	int saved_errno = errno;
	struct stat status;
	int64_t length = fstat(fileno(file), &status) == 0 ? (int64_t)status.st_size : -1;

	errno = saved_errno;
	return length;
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
	int saved_errno = errno;

	fflush(file);
	bool cut = ftruncate(fileno(file), (off_t)length) == 0;
	errno = saved_errno;
	return cut;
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
	lock.l_len = 0;	/* to the end of the file, however far it grows */
	for (;;) {
		// F_SETLKW waits for the lock; a signal can end the wait with EINTR, and it is begun
		// again. The lock is the process's: closing any descriptor of this file drops it.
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
	int saved_errno = errno;

	set_whole_file_lock(file, F_UNLCK);
	errno = saved_errno;
}

bool
is_folder(const char *path)
{
	// Opening needs read permission too; on failure errno is opendir's.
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

void
write_text(const char *text, size_t length)
{
	fwrite(text, 1, length, stdout);
}

#endif
