/* The platform layer on Windows: the C runtime's 64-bit calls and the Win32 API. */
#include "platform.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

static HANDLE
file_handle(FILE *file)
{
	return (HANDLE)_get_osfhandle(_fileno(file));
}

int64_t
file_length(FILE *file)
{
	return _filelengthi64(_fileno(file));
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
	LARGE_INTEGER end;

	if (fflush(file) != 0)
		return false;
	end.QuadPart = length;
	HANDLE handle = file_handle(file);
	if (SetFilePointerEx(handle, end, NULL, FILE_BEGIN) && SetEndOfFile(handle))
		return true;
	errno = EIO;
	return false;
}

lock_outcome
lock_file(FILE *file)
{
	OVERLAPPED from_start = {};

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
	OVERLAPPED from_start = {};

	UnlockFileEx(file_handle(file), 0, MAXDWORD, MAXDWORD, &from_start);
}

/* errno for the last Win32 error of a file operation. */
static int
file_errno(void)
{
	switch (GetLastError()) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
	case ERROR_INVALID_NAME:
		return ENOENT;
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS:
		return EEXIST;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
		return EACCES;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
		return ENOSPC;
	default:
		return EIO;
	}
}

bool
sync_file(FILE *file)
{
	if (fflush(file) != 0)
		return false;
	if (FlushFileBuffers(file_handle(file)))
		return true;
	errno = file_errno();
	return false;
}

/* A stream on a file opened by CreateFileA, shared for reading, writing and deleting. */
static FILE *
shared_stream(const char *path, DWORD access, DWORD disposition, int flags, const char *mode)
{
	HANDLE handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
	FILE *file = NULL;

	if (handle == INVALID_HANDLE_VALUE) {
		errno = file_errno();
		return NULL;
	}
	int descriptor = _open_osfhandle((intptr_t)handle, flags | _O_BINARY);
	if (descriptor < 0) {
		CloseHandle(handle);
		errno = EMFILE;
	} else if ((file = _fdopen(descriptor, mode)) == NULL) {
		_close(descriptor);
		errno = EMFILE;
	}
	if (file == NULL && disposition == CREATE_NEW)
		DeleteFileA(path);
	return file;
}

FILE *
open_stream(const char *path, const char *mode)
{
	bool update = strchr(mode, '+') != NULL;
	/* The C runtime's own mode: the same without "x", which it does not know. */
	const char stream_mode[4] = { mode[0], 'b', update ? '+' : '\0', '\0' };

	switch (mode[0]) {
	case 'r':
		return shared_stream(path, GENERIC_READ | (update ? GENERIC_WRITE : 0), OPEN_EXISTING,
		    update ? _O_RDWR : _O_RDONLY, stream_mode);
	case 'w':
		return shared_stream(path, GENERIC_WRITE | (update ? GENERIC_READ : 0),
		    strchr(mode, 'x') != NULL ? CREATE_NEW : CREATE_ALWAYS, update ? _O_RDWR : _O_WRONLY,
		    stream_mode);
	default:
		return shared_stream(path, GENERIC_WRITE | (update ? GENERIC_READ : 0), OPEN_ALWAYS,
		    (update ? _O_RDWR : _O_WRONLY) | _O_APPEND, stream_mode);
	}
}

/* The volume and index of the file open as handle. */
static bool
file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION *information)
{
	return GetFileInformationByHandle(handle, information) != 0;
}

bool
same_open_file(FILE *file, const char *path)
{
	int saved_errno = errno;
	BY_HANDLE_FILE_INFORMATION open_information, path_information;
	HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
	    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
	bool same = false;

	if (named != INVALID_HANDLE_VALUE) {
		same = file_identity(file_handle(file), &open_information) &&
		    file_identity(named, &path_information) &&
		    open_information.dwVolumeSerialNumber == path_information.dwVolumeSerialNumber &&
		    open_information.nFileIndexHigh == path_information.nFileIndexHigh &&
		    open_information.nFileIndexLow == path_information.nFileIndexLow;
		CloseHandle(named);
	}
	errno = saved_errno;
	return same;
}

bool
is_special_file(const char *path)
{
	HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
	    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);

	if (named == INVALID_HANDLE_VALUE)
		return false;
	bool special = GetFileType(named) != FILE_TYPE_DISK;
	CloseHandle(named);
	return special;
}

static bool
is_separator(char c)
{
	return c == '\\' || c == '/';
}

std::string
path_beside(const char *path, const char *name)
{
	const char *last = NULL;

	if (is_separator(name[0]) || (name[0] != '\0' && name[1] == ':'))
		return name;
	for (const char *p = path; *p != '\0'; p++)
		if (is_separator(*p) || (p == path + 1 && *p == ':'))
			last = p;
	if (last == NULL)
		return name;
	/* The folder keeps a separator that stands for a root, and a drive's colon. */
	size_t length = (size_t)(last - path);
	if (*last == ':' || last == path || (length == 2 && path[1] == ':'))
		length++;
	return join_path(std::string(path, length).c_str(), name);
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
	bool drive_alone = path.size() == 2 && path[1] == ':';

	if (!path.empty() && !drive_alone && path.back() != '\\' && path.back() != '/')
		path += '\\';
	return path + name;
}

/*
 * The wide form of a name. The programs' names are in the ANSI code page, as
 * fopen takes them, for as long as they are not carried as UTF-8.
 */
static std::wstring
wide_name(const char *name)
{
	int count = MultiByteToWideChar(CP_ACP, 0, name, -1, NULL, 0);
	std::wstring wide(count > 0 ? (size_t)count : 1, L'\0');

	if (count > 0)
		MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], count);
	return wide;
}

bool
replace_file(const char *from, const char *to)
{
	if (MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(),
		MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return true;
	errno = file_errno();
	return false;
}

void
write_text(const char *text, size_t length)
{
	HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
	DWORD mode;

	if (length > 0 && GetConsoleMode(console, &mode)) {
		int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
		std::wstring wide((size_t)count, L'\0');
		DWORD written;
		fflush(stdout);
		if (count > 0 &&
		    MultiByteToWideChar(CP_UTF8, 0, text, (int)length, &wide[0], count) == count &&
		    WriteConsoleW(console, wide.data(), (DWORD)count, &written, NULL))
			return;
	}
	fwrite(text, 1, length, stdout);
}
