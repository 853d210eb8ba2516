/*
 * The process on Windows, from its start: the entry point that takes the wide
 * command line, the standard streams as the C library (msvcrt) keeps them,
 * the arguments as names and as command strings, text to and from the ANSI
 * code page, the console's interruptions and what is written to the console.
 * The file API is platform_windows.cpp's.
 */
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "undo.h"
#include "unicode.h"
#include "windows_errno.h"

static HANDLE main_thread;

/* Set once interruptions wait for the end of the process (block_interruptions). */
static volatile LONG interruptions_blocked;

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
	int size =
	    WideCharToMultiByte(code_page, flags, wide.data(), (int)wide.size(), NULL, 0, NULL, default_used);
	if (size > 0 && !used_default) {
		command->resize((size_t)size);
		size = WideCharToMultiByte(code_page, flags, wide.data(), (int)wide.size(), &(*command)[0],
		    size, NULL, default_used);
	}
	if (size > 0 && !used_default && (size_t)size == command->size())
		return true;
	command->clear();
	return false;
}

std::string
text_of_code_page(const char *bytes, size_t length)
{
	int count = length == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, bytes, (int)length, NULL, 0);
	std::wstring wide((size_t)(count > 0 ? count : 0), L'\0');

	if (count > 0)
		MultiByteToWideChar(CP_ACP, 0, bytes, (int)length, &wide[0], count);
	std::u16string units(wide.begin(), wide.end());
	return utf8_of(units.data(), units.size());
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

/*
 * Writes UTF-8 text to stream, the standard stream of handle which: on a
 * console as the characters it encodes, whatever the console's code page,
 * after what the stream buffers; redirected, as the bytes it is.
 */
static void
write_to(FILE *stream, DWORD which, const char *text, size_t length)
{
	HANDLE console = GetStdHandle(which);
	DWORD mode;

	if (length > 0 && GetConsoleMode(console, &mode)) {
		int count = MultiByteToWideChar(CP_UTF8, 0, text, (int)length, NULL, 0);
		std::wstring wide((size_t)count, L'\0');
		DWORD written;
		fflush(stream);
		if (count > 0 &&
		    MultiByteToWideChar(CP_UTF8, 0, text, (int)length, &wide[0], count) == count &&
		    WriteConsoleW(console, wide.data(), (DWORD)count, &written, NULL))
			return;
	}
	fwrite(text, 1, length, stream);
}

void
write_text_now(const char *text, size_t length)
{
	write_to(stdout, STD_OUTPUT_HANDLE, text, length);
}

void
write_error_text(const char *text, size_t length)
{
	write_to(stderr, STD_ERROR_HANDLE, text, length);
}
