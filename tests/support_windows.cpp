/* The tests' support on Windows: what the system has, and stubs for the POSIX machinery it lacks. */
#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Starts programs with CreateProcessW, their output going to temporary files, and stands in for
// POSIX calls with stubs that return false, NULL, -1 or nothing. start_tool quotes the arguments
// into one command line and returns a process handle, which wait_for_exit waits on, applying the
// timeout, and closes. make_fifo files the server end of a named pipe in named_pipes, where
// open_fifo finds it by name and turns it into a stream. wide_text does the widening for the
// command line, the current folder and the UTF-8 paths.
const bool on_posix = false;
// An exit code has 32 bits here, so -1 comes back whole.
const int minus_one_status = -1;
const int folder_open_errno = EACCES;
/* Windows has none of these: they keep their POSIX numbers, so that a status reads as it would there. */
const int hangup_signal = 1, quit_signal = 3, broken_pipe_signal = 13, kill_signal = 9;

/* One argument as the C library's start-up code splits a command line. */
static std::string
quote_argument(const std::string &arg)
{
	// An empty argument needs its quotes, or it would vanish from the command line.
	if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
		return arg;
	std::string quoted = "\"";
	for (size_t i = 0;; i++) {
		// Backslashes are special only before a quote, so each run is counted first. One backslash
		// and a quote become three backslashes and a quote: two read as one, the third escapes the
		// quote.
		size_t backslashes = 0;
		for (; i < arg.size() && arg[i] == '\\'; i++)
			backslashes++;
		if (i == arg.size()) {
			quoted.append(backslashes * 2, '\\');
			break;
		}
		if (arg[i] == '"')
			quoted.append(backslashes * 2 + 1, '\\');
		else
			quoted.append(backslashes, '\\');
		quoted += arg[i];
	}
	return quoted + "\"";
}

static std::string
temp_file_name()
{
	char folder[MAX_PATH], name[MAX_PATH];
	GetTempPathA(sizeof folder, folder);
	// With 0 as the number, Windows picks an unused name and creates the file, which keeps the
	// name taken.
	GetTempFileNameA(folder, "pmt", 0, name);
	return name;
}

static HANDLE
inheritable_file(const std::string &name, DWORD access, DWORD disposition)
{
	// TRUE makes the handle inheritable, without which the program could not use it as a standard
	// stream.
	SECURITY_ATTRIBUTES inherit = { sizeof inherit, NULL, TRUE };
	return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

static std::wstring
wide_text(const std::string &text, UINT code_page)
{
	// Text in these code pages never has more UTF-16 units than bytes. The unit extra keeps the
	// buffer size above 0, which would only ask for the length.
	std::wstring wide(text.size() + 1, L'\0');
	int n = MultiByteToWideChar(code_page, 0, text.data(), (int)text.size(), &wide[0], (int)wide.size());
	wide.resize(n > 0 ? (size_t)n : 0);
	return wide;
}

started_program
start_tool(const tool &program, const std::vector<std::string> &args, const run_options &options)
{
	started_program started = { 0, options.timeout_seconds, temp_file_name(), temp_file_name() };
	std::string command_line = quote_argument(program.path);
	for (const std::string &arg : args)
		command_line += " " + quote_argument(arg);

	STARTUPINFOW startup = {};
	startup.cb = sizeof startup;
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdInput = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
	startup.hStdOutput = inheritable_file(started.out_name, GENERIC_WRITE, CREATE_ALWAYS);
	startup.hStdError = inheritable_file(started.err_name, GENERIC_WRITE, CREATE_ALWAYS);
	/* A closed descriptor is a missing standard handle. */
	HANDLE *handles[] = { &startup.hStdInput, &startup.hStdOutput, &startup.hStdError };
	for (int fd : options.closed_descriptors) {
		// The descriptor, 0 to 2, is the index into handles.
		CloseHandle(*handles[fd]);
		*handles[fd] = NULL;
	}
	/* As CreateProcessA would hand it over, unless the arguments are UTF-8. */
	UINT code_page = options.wide_arguments ? CP_UTF8 : CP_ACP;
	std::wstring wide_line = wide_text(command_line, code_page);
	std::wstring wide_cwd = wide_text(options.cwd, CP_ACP);
	PROCESS_INFORMATION process = {};
	/*
	 * A start that fails is tried twice more: under Wine, a start now and
	 * then fails while many tests start programs at once. A program that
	 * cannot start at all fails every try, and its run is status 127.
	 */
	for (int attempt = 0; attempt < 3 && started.process == 0; attempt++) {
		if (attempt > 0)
			Sleep(200);
		// The line is passed as a writable buffer because CreateProcessW may change it.
		if (CreateProcessW(NULL, &wide_line[0], NULL, NULL, TRUE, 0, NULL,
			options.cwd.empty() ? NULL : wide_cwd.c_str(), &startup, &process)) {
			CloseHandle(process.hThread);
			started.process = (intptr_t)process.hProcess;
		}
	}
	// The program has its own copies by now; these would keep its output files open in the test.
	CloseHandle(startup.hStdInput);
	CloseHandle(startup.hStdOutput);
	CloseHandle(startup.hStdError);
	return started;
}

run_result
wait_for_exit(const started_program &started)
{
	// Status 127 stands when no process was started, like a failed execv on POSIX.
	run_result result = { 127, 0, "", "" };
	HANDLE process = (HANDLE)started.process;
	if (process != NULL) {
		DWORD wait = started.timeout_seconds > 0 ? started.timeout_seconds * 1000 : INFINITE;
		if (WaitForSingleObject(process, wait) == WAIT_TIMEOUT) {
			TerminateProcess(process, 128 + kill_signal);
			// TerminateProcess returns before the process is gone; after this wait its output
			// files are closed.
			WaitForSingleObject(process, INFINITE);
			result.signal = kill_signal;
		}
		DWORD code = 0;
		GetExitCodeProcess(process, &code);
		// A timeout gives 128 + 9 = 137. Otherwise the cast turns code 0xFFFFFFFF into -1, which
		// is minus_one_status.
		result.status = result.signal != 0 ? 128 + result.signal : (int)code;
		CloseHandle(process);
	}
	return result;
}

temp_dir::temp_dir()
{
	static unsigned count;
	std::filesystem::path folder;
	do {
		folder = std::filesystem::temp_directory_path() /
		    ("pelmora-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++));
	} while (!std::filesystem::create_directory(folder));
	path = folder.string();
}

void
signal_program(const started_program &, int)
{
}

std::string
descriptor_target(const started_program &, int)
{
	return "";
}

/* The server ends of the named pipes made, by name. */
static std::vector<std::pair<std::string, HANDLE>> named_pipes;

std::string
make_fifo(const std::string &)
{
	static unsigned count;
	const std::string name = "\\\\.\\pipe\\pelmora-test-" + std::to_string(GetCurrentProcessId()) + "-" +
	    std::to_string(count++);
	// The client can only read from the pipe, and a single instance means one reader.
	HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
	    64 * 1024, 64 * 1024, 0, NULL);
	if (pipe == INVALID_HANDLE_VALUE)
		return "";
	named_pipes.push_back({ name, pipe });
	return name;
}

FILE *
open_fifo(const std::string &name)
{
	for (auto &entry : named_pipes) {
		if (entry.first != name)
			continue;
		HANDLE pipe = entry.second;
		// Clearing the name lets each pipe be opened once; its handle then belongs to the stream,
		// and fclose closes it.
		entry.first.clear();
		// Waits for a reader. One that connected before the call makes it fail with
		// ERROR_PIPE_CONNECTED, which is as good as success.
		if (!ConnectNamedPipe(pipe, NULL) && GetLastError() != ERROR_PIPE_CONNECTED)
			break;
		return _fdopen(_open_osfhandle((intptr_t)pipe, 0), "wb");
	}
	return NULL;
}

void
feed_pipe(FILE *pipe, const std::string &bytes)
{
	fwrite(bytes.data(), 1, bytes.size(), pipe);
	fclose(pipe);
}

bool
running_as_root(void)
{
	return false;
}

full_pipe
fill_fifo(const std::string &)
{
	return { -1, 0 };
}

std::string
drain_fifo(full_pipe *, const std::string &)
{
	return "";
}

std::pair<long, long>
owner_of(const std::string &)
{
	return { -1, -1 };
}

bool
set_owner(const std::string &, long, long)
{
	return false;
}

std::string
command_output(const std::string &)
{
	return "";
}

FILE *
memory_stream(std::string &bytes)
{
	std::string name = temp_file_name();
	// The D flag deletes the file when the stream is closed. The stream holds a copy, so bytes may
	// change afterwards.
	FILE *file = fopen(name.c_str(), "w+bD");
	fwrite(bytes.data(), 1, bytes.size(), file);
	rewind(file);
	return file;
}

FILE *
test_stream(const std::string &, int, bool)
{
	return NULL;
}

size_t
test_stream_delivered(void)
{
	return 0;
}

FILE *
test_writer(int, bool)
{
	return NULL;
}

std::string
test_writer_bytes(void)
{
	return "";
}

held_lock
hold_lock(const std::string &path, int64_t start, int64_t length)
{
	HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
	    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
	    FILE_ATTRIBUTE_NORMAL, NULL);
	EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
	OVERLAPPED from = {};
	// The 64-bit start is split in two: 0x100000002 gives Offset 2 and OffsetHigh 1.
	from.Offset = (DWORD)start;
	from.OffsetHigh = (DWORD)(start >> 32);
	/* "To the end" is as far as an offset goes: the range may not wrap past it. */
	uint64_t span = length == 0 ? UINT64_MAX - (uint64_t)start : (uint64_t)length;
	DWORD low = (DWORD)span;
	DWORD high = (DWORD)(span >> 32);
	// Without LOCKFILE_FAIL_IMMEDIATELY the call waits for a range that another handle has locked.
	EXPECT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, low, high, &from)) << GetLastError();
	return held_lock{ (intptr_t)file, 0 };
}

void
release_lock(const held_lock &lock)
{
	/* Closing the handle gives up its locks. */
	CloseHandle((HANDLE)lock.holder);
}

bool
exited_with_failure(int status)
{
	// The status is the plain exit code here, not a wait status.
	return status != 0;
}

std::function<bool(int)>
killed_by(int)
{
	return [](int) { return false; };
}

std::string
ansi_text(const std::string &utf8)
{
	std::wstring wide = wide_text(utf8, CP_UTF8);
	// Room for 4 bytes a unit; the call returns the length used, and the string is cut to it.
	std::string ansi(wide.size() * 4 + 1, '\0');
	int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &ansi[0], (int)ansi.size(),
	    NULL, NULL);
	ansi.resize(n > 0 ? (size_t)n : 0);
	return ansi;
}

/* The attributes that file_attributes tells, with attrib's letters. */
static const struct {
	char letter;
	DWORD attribute;
} attribute_letters[] = { { 'A', FILE_ATTRIBUTE_ARCHIVE }, { 'H', FILE_ATTRIBUTE_HIDDEN },
	{ 'S', FILE_ATTRIBUTE_SYSTEM }, { 'I', FILE_ATTRIBUTE_NOT_CONTENT_INDEXED } };

std::string
file_attributes(const std::string &path)
{
	DWORD attributes = GetFileAttributesW(wide_text(path, CP_UTF8).c_str());
	std::string letters;

	// A failed query returns a value with all bits set, which would otherwise give every letter.
	for (const auto &a : attribute_letters)
		if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & a.attribute) != 0)
			letters += a.letter;
	return letters;
}

void
give_attributes(const std::string &path, const std::string &letters)
{
	DWORD attributes = 0;

	for (const auto &a : attribute_letters)
		if (letters.find(a.letter) != std::string::npos)
			attributes |= a.attribute;
	// The call replaces the whole set, so letters left out are cleared; FILE_ATTRIBUTE_NORMAL,
	// valid only alone, stands for none.
	SetFileAttributesW(wide_text(path, CP_UTF8).c_str(),
	    attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

FILE *
open_unshared(const std::string &path)
{
	// The N flag keeps programs started meanwhile from inheriting the open file.
	return _wfopen(wide_text(path, CP_UTF8).c_str(), L"rbN");
}

bool
under_wine()
{
	HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	// Wine's ntdll exports this function, and that of Windows does not.
	return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
}
