/*
 * The platform layer's files on Windows: opening, locking, comparing,
 * syncing and replacing files and folders by their wide names, through the C
 * runtime's 64-bit calls and the Win32 API; and the undo's steps. The
 * process's start and its console are process_windows.cpp's.
 */
#include "platform.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "path_rules.h"
#include "undo.h"
#include "unicode.h"
#include "windows_errno.h"

static HANDLE
file_handle(FILE *file)
{
	return (HANDLE)_get_osfhandle(_fileno(file));
}

/*
 * The wide name of a UTF-8 name, in *wide; a surrogate written on its own,
 * as a Windows name may hold one, stays that surrogate. False, with errno
 * EILSEQ, for bytes that are no UTF-8, which name no file.
 */
static bool
wide_name(const char *name, std::wstring *wide)
{
	std::u16string units;

	if (!utf16_of(name, strlen(name), true, &units)) {
		errno = EILSEQ;
		return false;
	}
	wide->assign(units.begin(), units.end());
	return true;
}

intptr_t
undo_handle(FILE *file)
{
	return (intptr_t)file_handle(file);
}

void
cut_and_unlock(intptr_t handle, int64_t length)
{
	LARGE_INTEGER end;
	OVERLAPPED from_start = {};

	end.QuadPart = length;
	if (SetFilePointerEx((HANDLE)handle, end, NULL, FILE_BEGIN))
		SetEndOfFile((HANDLE)handle);
	UnlockFileEx((HANDLE)handle, 0, MAXDWORD, MAXDWORD, &from_start);
}

void
remove_named(const char *path)
{
	/* The console's handler thread alone calls this: one buffer, and nothing allocated. */
	static wchar_t wide[32768];

	if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 32768) > 0)
		DeleteFileW(wide);
}

const char text_line_end[] = "\r\n";

bool
list_in_code_page(FILE *in)
{
	int64_t start = _ftelli64(in);

	if (start < 0 || GetFileType(file_handle(in)) != FILE_TYPE_DISK)
		return false;
	std::string text;
	char block[BUFSIZ];
	for (size_t got; (got = fread(block, 1, sizeof block, in)) > 0;)
		text.append(block, got);
	if (ferror(in) || _fseeki64(in, start, SEEK_SET) != 0)
		return false;
	return text.compare(0, 3, "\xEF\xBB\xBF") != 0 && !is_utf8(text.data(), text.size());
}

/* A stream on an open handle; the handle is closed when it cannot be made. */
static FILE *
stream_of(HANDLE handle, int flags, const char *mode)
{
	int descriptor = _open_osfhandle((intptr_t)handle, flags);

	if (descriptor < 0) {
		CloseHandle(handle);
		return NULL;
	}
	FILE *file = _fdopen(descriptor, mode);
	if (file == NULL)
		_close(descriptor);
	return file;
}

/*
 * True when wide names the device \\.\device by whatever spelling: "NUL",
 * "nul.g", "C:\\menus\\NUL" for NUL.
 */
static bool
names_device(const std::wstring &wide, const wchar_t *device)
{
	std::wstring name = std::wstring(L"\\\\.\\") + device;
	std::wstring full(name.size() + 2, L'\0');
	DWORD length = GetFullPathNameW(wide.c_str(), (DWORD)full.size(), &full[0], NULL);

	return length == name.size() && _wcsicmp(full.c_str(), name.c_str()) == 0;
}

/*
 * True when wide names the console: CON by whatever spelling, or CONIN$ or
 * CONOUT$, which CreateFileW knows by those names alone. Opening one fails
 * where no console stands behind it.
 */
static bool
names_console(const std::wstring &wide)
{
	return names_device(wide, L"CON") || _wcsicmp(wide.c_str(), L"CONIN$") == 0 ||
	    _wcsicmp(wide.c_str(), L"CONOUT$") == 0;
}

FILE *
open_path(const char *path, const char *mode)
{
	/*
	 * The modes as the C library opens them; "a+b" writes at the end, whatever
	 * the position. The stream is made with the mode less its 'x', which the
	 * system's C library does not know: CREATE_NEW does that part.
	 */
	static const struct {
		const char *mode;
		DWORD access, disposition;
		int flags;
		const char *stream_mode;
	} modes[] = {
		{ "rb", GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb" },
		{ "r+b", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, "r+b" },
		{ "wb", GENERIC_WRITE, CREATE_ALWAYS, 0, "wb" },
		{ "wbx", GENERIC_WRITE, CREATE_NEW, 0, "wb" },
		{ "w+b", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0, "w+b" },
		{ "w+bx", GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, "w+b" },
		{ "a+b", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, _O_APPEND, "a+b" },
	};
	std::wstring wide;

	if (!wide_name(path, &wide))
		return NULL;
	for (const auto &m : modes) {
		if (strcmp(mode, m.mode) != 0)
			continue;
		HANDLE handle = CreateFileW(wide.c_str(), m.access,
		    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, m.disposition,
		    FILE_ATTRIBUTE_NORMAL, NULL);
		if (handle == INVALID_HANDLE_VALUE) {
			DWORD error = GetLastError();
			errno = names_console(wide) ? EACCES : errno_of(error);
			return NULL;
		}
		/*
		 * A device (AUX, COM1, CON, ..., with any extension) would hang a read
		 * or take a menu away; only the null device takes what is written.
		 */
		DWORD type = GetFileType(handle);
		if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE &&
		    (strcmp(mode, "rb") == 0 || !names_device(wide, L"NUL"))) {
			CloseHandle(handle);
			errno = EACCES;
			return NULL;
		}
		/*
		 * An open that finds the file there says so in the last error
		 * (ERROR_ALREADY_EXISTS), which the C library (Wine's) takes for the
		 * error of a write that lands in part: cleared, so that such a write
		 * fails as one whose cause the system does not name (EINVAL).
		 */
		SetLastError(ERROR_SUCCESS);
		return stream_of(handle, m.flags, m.stream_mode);
	}
	errno = EINVAL;
	return NULL;
}

std::filesystem::path
native_path(const char *path)
{
	std::wstring wide;

	return wide_name(path, &wide) ? std::filesystem::path(wide) : std::filesystem::path();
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

lock_outcome
lock_file(FILE *file)
{
	OVERLAPPED from_start = {};

	if (LockFileEx(file_handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &from_start))
		return FILE_LOCKED;
	DWORD error = GetLastError();
	switch (error) {
	case ERROR_NOT_SUPPORTED:
	case ERROR_INVALID_FUNCTION:
	case ERROR_INVALID_PARAMETER:
	case ERROR_INVALID_HANDLE: /* the null device */
		return LOCKS_UNSUPPORTED;
	default:
		errno = errno_of(error, EIO);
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
sync_file(FILE *file)
{
	if (fflush(file) != 0)
		return false;
	/* A device or a pipe (NUL, say) has no disk to reach. */
	if (GetFileType(file_handle(file)) != FILE_TYPE_DISK || FlushFileBuffers(file_handle(file)))
		return true;
	errno = errno_of(GetLastError());
	return false;
}

/* The volume and file index of the file open as handle; false, with errno, when they cannot be told. */
static bool
handle_identity(HANDLE handle, uint64_t *device, uint64_t *number)
{
	BY_HANDLE_FILE_INFORMATION information;

	if (!GetFileInformationByHandle(handle, &information)) {
		errno = errno_of(GetLastError());
		return false;
	}
	*device = information.dwVolumeSerialNumber;
	*number = (uint64_t)information.nFileIndexHigh << 32 | information.nFileIndexLow;
	return true;
}

/*
 * A handle on what path names, file or folder, for asking about it;
 * INVALID_HANDLE_VALUE, with errno, for none.
 */
static HANDLE
open_for_query(const char *path)
{
	std::wstring wide;

	if (!wide_name(path, &wide))
		return INVALID_HANDLE_VALUE;
	HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
	if (handle == INVALID_HANDLE_VALUE)
		errno = errno_of(GetLastError(), ENOENT);
	return handle;
}

bool
file_identity(FILE *file, uint64_t *device, uint64_t *number)
{
	return handle_identity(file_handle(file), device, number);
}

bool
path_identity(const char *path, uint64_t *device, uint64_t *number)
{
	HANDLE named = open_for_query(path);

	if (named == INVALID_HANDLE_VALUE)
		return false;
	bool told = handle_identity(named, device, number);
	CloseHandle(named);
	return told;
}

bool
is_special_file(const char *path)
{
	HANDLE named = open_for_query(path);

	if (named == INVALID_HANDLE_VALUE)
		return false;
	bool special = GetFileType(named) != FILE_TYPE_DISK;
	CloseHandle(named);
	return special;
}

std::string
path_beside(const char *path, const char *name)
{
	return windows_path_beside(path, name);
}

bool
claim_empty_folder(const char *path)
{
	std::wstring wide;

	if (!wide_name(path, &wide))
		return false;
	if (CreateDirectoryW(wide.c_str(), NULL))
		return true;
	DWORD error = GetLastError();
	if (error != ERROR_ALREADY_EXISTS) {
		errno = errno_of(error, ENOENT);
		return false;
	}
	DWORD attributes = GetFileAttributesW(wide.c_str());
	if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
		errno = ENOTDIR;
		return false;
	}
	WIN32_FIND_DATAW item;
	/* Joined as join_path joins: "D:" alone is the current folder of drive D:. */
	std::wstring pattern;
	wide_name(join_path(path, "*").c_str(), &pattern);
	HANDLE search = FindFirstFileW(pattern.c_str(), &item);
	bool empty = true;
	if (search != INVALID_HANDLE_VALUE) {
		do
			empty = wcscmp(item.cFileName, L".") == 0 || wcscmp(item.cFileName, L"..") == 0;
		while (empty && FindNextFileW(search, &item));
		FindClose(search);
	}
	if (!empty) {
		errno = ENOTEMPTY;
		return false;
	}
	return true;
}

std::string
join_path(const char *folder, const char *name)
{
	return windows_join_path(folder, name);
}

/* The full path of a wide name, for ReplaceFileW, which takes no other; the name itself when it has none. */
static std::wstring
full_path(const std::wstring &wide)
{
	DWORD size = GetFullPathNameW(wide.c_str(), 0, NULL, NULL);
	std::wstring full(size, L'\0');

	if (size == 0 || (size = GetFullPathNameW(wide.c_str(), size, &full[0], NULL)) == 0 ||
	    size >= full.size())
		return wide;
	full.resize(size);
	return full;
}

/*
 * The attributes a replaced file keeps, as a file an editor saves keeps
 * them. Read-only is not among them: a read-only file is refused before it
 * is replaced.
 */
static const DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

/* True when nothing has the name, neither file nor folder. */
static bool
name_is_free(const std::wstring &wide)
{
	return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
	    (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

/*
 * A file that is there is replaced by ReplaceFileW, which gives the new file
 * the old one's security descriptor, alternate data streams, creation time
 * and attributes; a name that no file has is taken by MoveFileExW. The
 * attributes are given first, as ReplaceFileW gives them, because Wine's
 * ReplaceFileW keeps nothing: so they hold either way. Where ReplaceFileW
 * has taken the old file away and left the new one under its own name
 * (ERROR_UNABLE_TO_MOVE_REPLACEMENT), the new file takes the name at once;
 * should that fail too, the new file is kept where it is, so that the menu
 * is never lost. Where the old file is still at the name (a program holds it
 * open without sharing its deletion, ERROR_UNABLE_TO_REMOVE_REPLACED,
 * ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), the failure is EACCES, which the
 * caller tries again.
 */
bool
replace_file(const char *from, const char *to)
{
	std::wstring wide_from, wide_to;

	if (!wide_name(from, &wide_from) || !wide_name(to, &wide_to))
		return false;
	std::wstring full_from = full_path(wide_from), full_to = full_path(wide_to);
	DWORD old_attributes = GetFileAttributesW(full_to.c_str());
	bool moved = false;
	/*
	 * The failed call's error, taken at once: closing the old file and asking
	 * after the name may change it.
	 */
	DWORD error;
	if (old_attributes == INVALID_FILE_ATTRIBUTES) {
		moved = MoveFileExW(full_from.c_str(), full_to.c_str(),
		    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
		error = GetLastError();
	} else {
		DWORD attributes = old_attributes & kept_attributes;
		if (!SetFileAttributesW(full_from.c_str(),
			attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL)) {
			errno = errno_of(GetLastError());
			return false;
		}
		/*
		 * Held open for deletion while it is replaced: a program that holds it
		 * open without sharing that fails this open, before ReplaceFileW
		 * begins (Wine's would leave a file of its own behind), and cannot
		 * open it meanwhile.
		 */
		HANDLE old_file = CreateFileW(full_to.c_str(), DELETE,
		    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
		moved = old_file != INVALID_HANDLE_VALUE &&
		    ReplaceFileW(full_to.c_str(), full_from.c_str(), NULL, 0, NULL, NULL);
		error = GetLastError();
		if (old_file != INVALID_HANDLE_VALUE)
			CloseHandle(old_file);
		if (!moved && name_is_free(full_to)) {
			moved = MoveFileExW(full_from.c_str(), full_to.c_str(), MOVEFILE_WRITE_THROUGH);
			error = GetLastError();
			if (!moved)
				disarm_removal(from);
		}
	}
	if (moved)
		return true;
	bool old_kept =
	    error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
	errno = old_kept ? EACCES : errno_of(error);
	return false;
}

/*
 * Windows keeps no such bits (only the read-only attribute, and a read-only
 * file cannot be replaced in the first place), and a new file's owner is
 * whoever makes it.
 */
bool
take_owner_and_mode(FILE *, FILE *)
{
	return true;
}

/*
 * MoveFileExW's MOVEFILE_WRITE_THROUGH has put the rename on disk; a
 * ReplaceFileW, which has no such flag, goes there with the file system's
 * log, as no call of a program can make it go sooner.
 */
bool
sync_folder_of(const char *)
{
	return true;
}

bool
sync_before_batch_close(FILE *file)
{
	return sync_file(file);
}

/* Each file of the folder was put on disk as it was closed. */
bool
sync_folder_files(const char *)
{
	return true;
}

void
pause_briefly(void)
{
	Sleep(50);
}

void
ignore_broken_pipe(void)
{
}

/*
 * A symbolic link is followed by the system as the file is opened, to its end
 * at once: the name of what was opened is the target. A link that points at
 * nothing, which the system cannot open, stays its own name.
 */
bool
follow_links(const char *path, std::string *target)
{
	std::wstring wide;

	*target = path;
	/* Bytes that are no UTF-8 name no link: the open that follows tells why. */
	if (!wide_name(path, &wide))
		return true;
	DWORD attributes = GetFileAttributesW(wide.c_str());
	HANDLE named = INVALID_HANDLE_VALUE;
	if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
		named = open_for_query(path);
	if (named == INVALID_HANDLE_VALUE)
		return true;
	std::wstring final_name(MAX_PATH, L'\0');
	DWORD length = GetFinalPathNameByHandleW(named, &final_name[0], (DWORD)final_name.size(), 0);
	if (length >= final_name.size()) {
		final_name.resize(length);
		length = GetFinalPathNameByHandleW(named, &final_name[0], (DWORD)final_name.size(), 0);
	}
	DWORD error = GetLastError();
	CloseHandle(named);
	if (length == 0 || length >= final_name.size()) {
		errno = errno_of(error, ENOENT);
		return false;
	}
	std::u16string units(final_name.begin(), final_name.begin() + length);
	*target = utf8_of(units.data(), units.size());
	return true;
}

uint64_t
name_count(const char *path)
{
	BY_HANDLE_FILE_INFORMATION information;
	HANDLE named = open_for_query(path);
	uint64_t names = 0;

	if (named == INVALID_HANDLE_VALUE)
		return 0;
	if (GetFileInformationByHandle(named, &information))
		names = information.nNumberOfLinks;
	CloseHandle(named);
	return names;
}
