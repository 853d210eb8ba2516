/* The platform layer on Windows: the C runtime's 64-bit calls and the Win32 API. */
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "path_rules.h"
#include "undo.h"
#include "unicode.h"

static HANDLE
file_handle(FILE *file)
{
	return (HANDLE)_get_osfhandle(_fileno(file));
}

/* The C library's error number for a Win32 error code; otherwise for a code it has none for. */
static int
errno_of(DWORD error, int otherwise = EINVAL)
{
	switch (error) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
	case ERROR_INVALID_DRIVE:
	case ERROR_BAD_NETPATH:
	case ERROR_BAD_NET_NAME:
	case ERROR_BAD_PATHNAME:
	case ERROR_FILENAME_EXCED_RANGE:
		return ENOENT;
	case ERROR_ACCESS_DENIED:
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION:
	case ERROR_CURRENT_DIRECTORY:
	case ERROR_WRITE_PROTECT:
		return EACCES;
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS:
		return EEXIST;
	case ERROR_TOO_MANY_OPEN_FILES:
		return EMFILE;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL:
		return ENOSPC;
	case ERROR_NOT_ENOUGH_MEMORY:
	case ERROR_OUTOFMEMORY:
		return ENOMEM;
	default:
		return otherwise;
	}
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

static HANDLE main_thread;

/* Set once interruptions wait for the end of the process (block_interruptions). */
static volatile LONG interruptions_blocked;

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
	DWORD saved_error = GetLastError();

	if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, 32768) > 0)
		DeleteFileW(wide);
	SetLastError(saved_error);
}

/*
 * Ctrl-C, Ctrl-Break and closing the console: the main thread is stopped
 * where it stands, the armed undo carried out, and the process ended as
 * Ctrl-C ends one. Nothing here takes a lock that the stopped thread may hold.
 */
static BOOL WINAPI
on_console_event(DWORD event)
{
	if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
		return FALSE;
	/* The work is whole: the run goes on to its end. */
	if (interruptions_blocked)
		return TRUE;
	SuspendThread(main_thread);
	/*
	 * SuspendThread only asks for the stop; asking for the thread's context
	 * waits until it has stopped, so that a write it has under way lands
	 * before the undo cuts the file, not after.
	 */
	CONTEXT context;
	context.ContextFlags = CONTEXT_CONTROL;
	GetThreadContext(main_thread, &context);
	run_undo();
	TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
	return TRUE;
}

/* Gives a missing standard handle, its descriptor and its stream the null device. */
static void
open_standard_handle(DWORD which, int descriptor, FILE *stream)
{
	HANDLE handle = GetStdHandle(which);

	if (handle != NULL && handle != INVALID_HANDLE_VALUE)
		return;
	HANDLE null_device = CreateFileW(L"NUL", descriptor == 0 ? GENERIC_READ : GENERIC_WRITE,
	    FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
	if (null_device == INVALID_HANDLE_VALUE)
		ExitProcess((UINT)errno_of(GetLastError()));
	int flags = _O_TEXT | (descriptor == 0 ? _O_RDONLY : 0);
	int null_descriptor = _open_osfhandle((intptr_t)null_device, flags);
	if (null_descriptor < 0 || _dup2(null_descriptor, descriptor) != 0)
		ExitProcess((UINT)errno);
	_close(null_descriptor);
	/*
	 * The C library leaves the stream of a missing handle without a
	 * descriptor, and freopen cannot mend that: it is given its own. No
	 * documented call sets a stream's descriptor, so this writes the field
	 * of the C library's FILE, which ties this file to msvcrt's layout.
	 */
	if (_fileno(stream) < 0)
		stream->_file = descriptor;
	SetStdHandle(which, (HANDLE)_get_osfhandle(descriptor));
}

const char text_line_end[] = "\r\n";

bool
asks_for_usage(const char *argument)
{
	return strcmp(argument, "/?") == 0;
}

bool
command_of_text(const char *text, size_t length, std::string *command)
{
	std::u16string units;

	command->clear();
	if (length == 0)
		return true;
	if (!utf16_of(text, length, true, &units))
		return false;
	std::wstring wide(units.begin(), units.end());
	/*
	 * A code page of UTF-8 takes no flag against look-alikes and tells of no
	 * default character: it refuses a lone surrogate instead.
	 */
	UINT code_page = GetACP();
	bool utf8 = code_page == CP_UTF8;
	DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
	BOOL used_default = FALSE;
	BOOL *default_used = utf8 ? NULL : &used_default;
	DWORD saved_error = GetLastError();
	int size =
	    WideCharToMultiByte(code_page, flags, wide.data(), (int)wide.size(), NULL, 0, NULL, default_used);
	if (size > 0 && !used_default) {
		command->resize((size_t)size);
		size = WideCharToMultiByte(code_page, flags, wide.data(), (int)wide.size(), &(*command)[0],
		    size, NULL, default_used);
	}
	SetLastError(saved_error);
	if (size > 0 && !used_default && (size_t)size == command->size())
		return true;
	command->clear();
	return false;
}

/* The arguments as a list of C strings that ends in NULL, for argv and its kin. */
static char **
pointers_of(std::vector<std::string> *texts, std::vector<char *> *pointers)
{
	for (std::string &text : *texts)
		pointers->push_back(&text[0]);
	pointers->push_back(NULL);
	return pointers->data();
}

/*
 * The arguments that wmain was given, as UTF-8; none in a program that the C
 * library starts through main, as it starts the tests.
 */
static std::vector<std::string> wide_arguments;
static bool entered_through_wmain;

/*
 * The program's own main. C++ lets no code call main by its name, so it is
 * declared here under another, bound to main's symbol.
 */
#define SYMBOL_TEXT(prefix) #prefix
#define SYMBOL_OF(prefix, name) SYMBOL_TEXT(prefix) name
extern "C" int program_main(int argc, char **argv) __asm__(SYMBOL_OF(__USER_LABEL_PREFIX__, "main"));

/*
 * The entry of a program linked with -municode: the C library splits the
 * wide command line by the rules that it splits the narrow one by for main,
 * and calls this. main's own arguments would be split after the command line
 * was put in the ANSI code page, where a character it lacks may become a
 * quote or a space, and so may be other arguments than these: main is given
 * these, as UTF-8.
 */
extern "C" int
wmain(int argc, wchar_t **argv)
{
	static std::vector<char *> pointers;

	for (int i = 0; i < argc; i++) {
		std::u16string units(argv[i], argv[i] + wcslen(argv[i]));
		wide_arguments.push_back(utf8_of(units.data(), units.size()));
	}
	entered_through_wmain = true;
	return program_main(argc, pointers_of(&wide_arguments, &pointers));
}

void
open_standard_streams(void)
{
	open_standard_handle(STD_INPUT_HANDLE, 0, stdin);
	open_standard_handle(STD_OUTPUT_HANDLE, 1, stdout);
	open_standard_handle(STD_ERROR_HANDLE, 2, stderr);
}

void
catch_interruptions(void)
{
	DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
	    DUPLICATE_SAME_ACCESS);
	SetConsoleCtrlHandler(on_console_event, TRUE);
}

void
block_interruptions(void)
{
	InterlockedExchange(&interruptions_blocked, 1);
}

void
unblock_interruptions(void)
{
	InterlockedExchange(&interruptions_blocked, 0);
}

void
take_arguments(int *, char ***, int *command_argc, char ***command_argv)
{
	static std::vector<std::string> commands;
	static std::vector<char *> command_pointers;

	/* A command string is taken from the wide arguments too, each put in the code page alone. */
	if (entered_through_wmain) {
		std::vector<bool> held;
		for (const std::string &argument : wide_arguments) {
			commands.emplace_back();
			held.push_back(command_of_text(argument.data(), argument.size(), &commands.back()));
		}
		for (size_t i = 0; i < commands.size(); i++)
			command_pointers.push_back(held[i] ? &commands[i][0] : NULL);
		command_pointers.push_back(NULL);
		*command_argc = (int)commands.size();
		*command_argv = command_pointers.data();
	}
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

/* True when wide names the null device, by whatever spelling: "NUL", "nul.g", "C:\\menus\\NUL". */
static bool
is_null_device(const std::wstring &wide)
{
	static const wchar_t null_device[] = L"\\\\.\\NUL";
	wchar_t full[sizeof null_device / sizeof null_device[0] + 1];
	DWORD length = GetFullPathNameW(wide.c_str(), sizeof full / sizeof full[0], full, NULL);

	return length == sizeof null_device / sizeof null_device[0] - 1 && _wcsicmp(full, null_device) == 0;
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
		DWORD saved_error = GetLastError();
		HANDLE handle = CreateFileW(wide.c_str(), m.access,
		    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, m.disposition,
		    FILE_ATTRIBUTE_NORMAL, NULL);
		if (handle == INVALID_HANDLE_VALUE) {
			errno = errno_of(GetLastError());
			return NULL;
		}
		/*
		 * A device (AUX, COM1, CON, ..., with any extension) would hang a read
		 * or take a menu away; only the null device takes what is written.
		 */
		DWORD type = GetFileType(handle);
		if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE &&
		    (strcmp(mode, "rb") == 0 || !is_null_device(wide))) {
			CloseHandle(handle);
			SetLastError(saved_error);
			errno = EACCES;
			return NULL;
		}
		/*
		 * An open that finds the file there says so in the last error, which
		 * the C library takes for the error of a write that lands in part.
		 */
		SetLastError(saved_error);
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

/* The volume and index of the file open as handle. */
static bool
file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION *information)
{
	return GetFileInformationByHandle(handle, information) != 0;
}

/* A handle on what path names, file or folder, for asking about it; INVALID_HANDLE_VALUE for none. */
static HANDLE
open_for_query(const char *path)
{
	std::wstring wide;

	if (!wide_name(path, &wide))
		return INVALID_HANDLE_VALUE;
	DWORD saved_error = GetLastError();
	HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
	SetLastError(saved_error);
	return handle;
}

bool
same_open_file(FILE *file, const char *path)
{
	int saved_errno = errno;
	BY_HANDLE_FILE_INFORMATION open_information, path_information;
	HANDLE named = open_for_query(path);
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
file_identity(FILE *file, uint64_t *device, uint64_t *number)
{
	int saved_errno = errno;
	BY_HANDLE_FILE_INFORMATION information;

	if (!GetFileInformationByHandle(file_handle(file), &information)) {
		errno = saved_errno;
		return false;
	}
	*device = information.dwVolumeSerialNumber;
	*number = (uint64_t)information.nFileIndexHigh << 32 | information.nFileIndexLow;
	return true;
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

bool
replace_file(const char *from, const char *to)
{
	std::wstring wide_from, wide_to;

	if (!wide_name(from, &wide_from) || !wide_name(to, &wide_to))
		return false;
	if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
		MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
		return true;
	errno = errno_of(GetLastError());
	return false;
}

void
write_text_now(const char *text, size_t length)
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

/* MoveFileExW's MOVEFILE_WRITE_THROUGH has put the rename on disk. */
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
	int saved_errno = errno;
	std::wstring wide;

	*target = path;
	/* Bytes that are no UTF-8 name no link: the open that follows tells why. */
	if (!wide_name(path, &wide)) {
		errno = saved_errno;
		return true;
	}
	DWORD saved_error = GetLastError();
	DWORD attributes = GetFileAttributesW(wide.c_str());
	HANDLE named = INVALID_HANDLE_VALUE;
	if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
		named = open_for_query(path);
	if (named == INVALID_HANDLE_VALUE) {
		SetLastError(saved_error);
		return true;
	}
	std::wstring final_name(MAX_PATH, L'\0');
	DWORD length = GetFinalPathNameByHandleW(named, &final_name[0], (DWORD)final_name.size(), 0);
	if (length >= final_name.size()) {
		final_name.resize(length);
		length = GetFinalPathNameByHandleW(named, &final_name[0], (DWORD)final_name.size(), 0);
	}
	DWORD error = GetLastError();
	CloseHandle(named);
	SetLastError(saved_error);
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
	int saved_errno = errno;
	BY_HANDLE_FILE_INFORMATION information;
	HANDLE named = open_for_query(path);
	uint64_t names = 0;

	errno = saved_errno;
	if (named == INVALID_HANDLE_VALUE)
		return 0;
	DWORD saved_error = GetLastError();
	if (GetFileInformationByHandle(named, &information))
		names = information.nNumberOfLinks;
	CloseHandle(named);
	SetLastError(saved_error);
	return names;
}
