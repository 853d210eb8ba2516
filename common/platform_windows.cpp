/* The platform layer on Windows: the C runtime's 64-bit calls and the Win32 API. */
#include "platform.h"

#include <cerrno>
#include <cstring>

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
	switch (GetLastError()) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
		errno = ENOENT;
		break;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
		errno = EACCES;
		break;
	default:
		errno = EIO;
		break;
	}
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
