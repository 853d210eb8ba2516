#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

const bool on_posix = false;
const std::string line_end = "\r\n";
const int minus_one_status = -1;
const int folder_open_errno = EACCES;

/* One argument as the C library's start-up code splits a command line. */
static std::string
quote_argument(const std::string &arg)
{
	if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
		return arg;
	std::string quoted = "\"";
	for (size_t i = 0;; i++) {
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
	GetTempFileNameA(folder, "pmt", 0, name);
	return name;
}

static HANDLE
inheritable_file(const std::string &name, DWORD access, DWORD disposition)
{
	SECURITY_ATTRIBUTES inherit = { sizeof inherit, NULL, TRUE };
	return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

static std::wstring
wide_text(const std::string &text, UINT code_page)
{
	std::wstring wide(text.size() + 1, L'\0');
	int n = MultiByteToWideChar(code_page, 0, text.data(), (int)text.size(), &wide[0], (int)wide.size());
	wide.resize(n > 0 ? (size_t)n : 0);
	return wide;
}

started_program
start_program(const std::string &program, const std::vector<std::string> &args, const run_options &options)
{
	started_program started = { 0, options.timeout_seconds, temp_file_name(), temp_file_name() };
	std::string command_line = quote_argument(program);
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
		CloseHandle(*handles[fd]);
		*handles[fd] = NULL;
	}
	/* As CreateProcessA would hand it over, unless the arguments are UTF-8. */
	UINT code_page = options.wide_arguments ? CP_UTF8 : CP_ACP;
	std::wstring wide_line = wide_text(command_line, code_page);
	std::wstring wide_cwd = wide_text(options.cwd, CP_ACP);
	PROCESS_INFORMATION process = {};
	if (CreateProcessW(NULL, &wide_line[0], NULL, NULL, TRUE, 0, NULL,
		options.cwd.empty() ? NULL : wide_cwd.c_str(), &startup, &process)) {
		CloseHandle(process.hThread);
		started.process = (intptr_t)process.hProcess;
	}
	CloseHandle(startup.hStdInput);
	CloseHandle(startup.hStdOutput);
	CloseHandle(startup.hStdError);
	return started;
}

run_result
wait_program(const started_program &started)
{
	run_result result = { 127, 0, "", "" };
	HANDLE process = (HANDLE)started.process;
	if (process != NULL) {
		DWORD wait = started.timeout_seconds > 0 ? started.timeout_seconds * 1000 : INFINITE;
		if (WaitForSingleObject(process, wait) == WAIT_TIMEOUT) {
			TerminateProcess(process, 128 + 9);
			WaitForSingleObject(process, INFINITE);
			result.signal = 9;
		}
		DWORD code = 0;
		GetExitCodeProcess(process, &code);
		result.status = result.signal != 0 ? 128 + result.signal : (int)code;
		CloseHandle(process);
	}
	result.out = read_file(started.out_name);
	result.err = read_file(started.err_name);
	DeleteFileA(started.out_name.c_str());
	DeleteFileA(started.err_name.c_str());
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

/* The server ends of the named pipes made, by name. */
static std::vector<std::pair<std::string, HANDLE>> named_pipes;

std::string
make_fifo(const std::string &)
{
	static unsigned count;
	const std::string name = "\\\\.\\pipe\\pelmora-test-" + std::to_string(GetCurrentProcessId()) + "-" +
	    std::to_string(count++);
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
		entry.first.clear();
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
have_command(const std::string &)
{
	return false;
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
	from.Offset = (DWORD)start;
	from.OffsetHigh = (DWORD)(start >> 32);
	/* "To the end" is as far as an offset goes: the range may not wrap past it. */
	uint64_t span = length == 0 ? UINT64_MAX - (uint64_t)start : (uint64_t)length;
	DWORD low = (DWORD)span;
	DWORD high = (DWORD)(span >> 32);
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
	std::string ansi(wide.size() * 4 + 1, '\0');
	int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), (int)wide.size(), &ansi[0], (int)ansi.size(),
	    NULL, NULL);
	ansi.resize(n > 0 ? (size_t)n : 0);
	return ansi;
}

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const bool on_posix = true;
const std::string line_end = "\n";
const int minus_one_status = 255;
const int folder_open_errno = EISDIR;

started_program
start_program(const std::string &program, const std::vector<std::string> &args, const run_options &options)
{
	char out_name[] = "/tmp/pelmora-out-XXXXXX";
	char err_name[] = "/tmp/pelmora-err-XXXXXX";
	int out_fd = mkstemp(out_name);
	int err_fd = mkstemp(err_name);

	int input[2] = { -1, -1 };
	if (options.input_from_pipe && pipe(input) != 0)
		return started_program{ -1, 0, out_name, err_name };

	pid_t pid = fork();
	if (pid == 0) {
		int in_fd = options.input_from_pipe ? input[0] : open("/dev/null", O_RDONLY);
		dup2(in_fd, 0);
		dup2(options.out_path.empty() ? out_fd : open(options.out_path.c_str(), O_WRONLY), 1);
		dup2(err_fd, 2);
		for (int fd = 3; fd < 256; fd++)
			close(fd);
		for (int fd : options.closed_descriptors)
			close(fd);
		if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
			_exit(126);
		for (int number = 1; number < NSIG; number++)
			signal(number, SIG_DFL);
		for (int number : options.ignored_signals)
			signal(number, SIG_IGN);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		if (options.file_size_limit >= 0) {
			struct rlimit limit;
			limit.rlim_cur = limit.rlim_max = (rlim_t)options.file_size_limit;
			setrlimit(RLIMIT_FSIZE, &limit);
		}
		if (options.timeout_seconds > 0)
			alarm(options.timeout_seconds);
		for (const std::string &variable : options.environment)
			putenv(const_cast<char *>(variable.c_str()));
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(program.c_str()));
		for (const std::string &arg : args)
			argv.push_back(const_cast<char *>(arg.c_str()));
		argv.push_back(nullptr);
		execv(program.c_str(), argv.data());
		_exit(127);
	}
	close(out_fd);
	close(err_fd);
	if (options.input_from_pipe) {
		close(input[0]);
		feed_pipe(fdopen(input[1], "wb"), options.input_bytes);
	}
	return started_program{ pid, options.timeout_seconds, out_name, err_name };
}

void
signal_program(const started_program &started, int signal)
{
	kill((pid_t)started.process, signal);
}

std::string
make_fifo(const std::string &folder)
{
	const std::string path = folder + "/fifo";
	return mkfifo(path.c_str(), 0600) == 0 ? path : "";
}

FILE *
open_fifo(const std::string &name)
{
	return fopen(name.c_str(), "wb");
}

full_pipe
fill_fifo(const std::string &name)
{
	full_pipe pipe = { open(name.c_str(), O_RDWR | O_NONBLOCK), 0 };
	static const char fill[4096] = {};
	if (pipe.descriptor >= 0)
		for (ssize_t n; (n = write(pipe.descriptor, fill, sizeof fill)) > 0;)
			pipe.filled += (size_t)n;
	return pipe;
}

std::string
drain_fifo(full_pipe *pipe, const std::string &until)
{
	std::string drained;
	char block[4096];
	for (int i = 0; i < 500; i++) {
		ssize_t n = read(pipe->descriptor, block, sizeof block);
		if (n > 0)
			drained.append(block, (size_t)n);
		else if (drained.size() > pipe->filled &&
		    drained.find(until, pipe->filled) != std::string::npos)
			break;
		else
			usleep(10000);
	}
	close(pipe->descriptor);
	pipe->descriptor = -1;
	return drained.size() > pipe->filled ? drained.substr(pipe->filled) : "";
}

void
feed_pipe(FILE *pipe, const std::string &bytes)
{
	/* Without this, a reader that has gone would end the test with SIGPIPE. */
	struct sigaction ignore = {}, former;
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &ignore, &former);
	fwrite(bytes.data(), 1, bytes.size(), pipe);
	fclose(pipe);
	sigaction(SIGPIPE, &former, nullptr);
}

run_result
wait_program(const started_program &started)
{
	int wstatus = 0;
	waitpid((pid_t)started.process, &wstatus, 0);

	run_result result;
	result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
	result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + result.signal;
	result.out = read_file(started.out_name);
	result.err = read_file(started.err_name);
	unlink(started.out_name.c_str());
	unlink(started.err_name.c_str());
	return result;
}

temp_dir::temp_dir()
{
	char name[] = "/tmp/pelmora-test-XXXXXX";
	path = mkdtemp(name);
}

bool
running_as_root(void)
{
	return geteuid() == 0;
}

std::pair<long, long>
owner_of(const std::string &path)
{
	struct stat status;
	if (stat(path.c_str(), &status) != 0)
		return { -1, -1 };
	return { (long)status.st_uid, (long)status.st_gid };
}

bool
set_owner(const std::string &path, long owner, long group)
{
	return chown(path.c_str(), (uid_t)owner, (gid_t)group) == 0;
}

bool
have_command(const std::string &name)
{
	return system(("command -v " + name + " > /dev/null 2>&1").c_str()) == 0;
}

std::string
command_output(const std::string &command)
{
	FILE *pipe = popen(command.c_str(), "r");
	std::string output;
	for (int c; (c = getc(pipe)) != EOF;)
		output += (char)c;
	pclose(pipe);
	return output;
}

FILE *
memory_stream(std::string &bytes)
{
	return fmemopen(bytes.data(), bytes.size(), "rb");
}

/* The one test_stream open at a time. */
static struct {
	std::string bytes;
	size_t position;
	size_t delivered;
	int error;
} cookie;

static ssize_t
cookie_read(void *, char *buffer, size_t size)
{
	if (cookie.position >= cookie.bytes.size()) {
		if (cookie.error == 0)
			return 0;
		errno = cookie.error;
		return -1;
	}
	size_t n = std::min(size, cookie.bytes.size() - cookie.position);
	memcpy(buffer, cookie.bytes.data() + cookie.position, n);
	cookie.position += n;
	cookie.delivered += n;
	return (ssize_t)n;
}

static int
cookie_seek(void *, off64_t *offset, int whence)
{
	off64_t from = 0;
	if (whence == SEEK_CUR)
		from = (off64_t)cookie.position;
	else if (whence == SEEK_END)
		from = (off64_t)cookie.bytes.size();
	if (from + *offset < 0)
		return -1;
	cookie.position = (size_t)(from + *offset);
	*offset = (off64_t)cookie.position;
	return 0;
}

FILE *
test_stream(const std::string &bytes, int error, bool seekable)
{
	cookie.bytes = bytes;
	cookie.position = 0;
	cookie.delivered = 0;
	cookie.error = error;
	cookie_io_functions_t functions = { cookie_read, nullptr, seekable ? cookie_seek : nullptr, nullptr };
	return fopencookie(nullptr, "rb", functions);
}

size_t
test_stream_delivered(void)
{
	return cookie.delivered;
}

/* The one test_writer open at a time. */
static struct {
	std::string bytes;
	int writes;
	int failing_write;
	bool close_fails;
} sink;

static ssize_t
sink_write(void *, const char *buffer, size_t size)
{
	if (++sink.writes == sink.failing_write) {
		errno = EIO;
		return 0; /* a cookie's write reports an error as 0 bytes */
	}
	sink.bytes.append(buffer, size);
	return (ssize_t)size;
}

static int
sink_close(void *)
{
	if (!sink.close_fails)
		return 0;
	errno = EIO;
	return -1;
}

FILE *
test_writer(int failing_write, bool close_fails)
{
	sink.bytes.clear();
	sink.writes = 0;
	sink.failing_write = failing_write;
	sink.close_fails = close_fails;
	cookie_io_functions_t functions = { nullptr, sink_write, nullptr, sink_close };
	return fopencookie(nullptr, "wb", functions);
}

std::string
test_writer_bytes(void)
{
	return sink.bytes;
}

held_lock
hold_lock(const std::string &path, int64_t start, int64_t length)
{
	int locked[2], release[2];
	if (pipe2(locked, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe: " << strerror(errno);
		return held_lock{ -1, -1 };
	}
	pid_t pid = fork();
	if (pid == 0) {
		/*
		 * The child takes the lock, says so, and holds it until the pipe
		 * closes; the pipes are closed on exec, so no program run meanwhile
		 * keeps them open.
		 */
		close(locked[0]);
		close(release[1]);
		int fd = open(path.c_str(), O_RDWR);
		struct flock lock;
		memset(&lock, 0, sizeof lock);
		lock.l_type = F_WRLCK;
		lock.l_whence = SEEK_SET;
		lock.l_start = (off_t)start;
		lock.l_len = (off_t)length;
		char done = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'F';
		if (write(locked[1], &done, 1) != 1 || done != 'L')
			_exit(1);
		while (read(release[0], &done, 1) > 0)
			continue;
		_exit(0);
	}
	close(locked[1]);
	close(release[0]);
	char done = 'F';
	if (read(locked[0], &done, 1) != 1 || done != 'L')
		ADD_FAILURE() << "the child could not lock " << path;
	close(locked[0]);
	return held_lock{ pid, release[1] };
}

void
release_lock(const held_lock &lock)
{
	if (lock.holder < 0)
		return;
	close((int)lock.release);
	waitpid((pid_t)lock.holder, nullptr, 0);
}

bool
exited_with_failure(int status)
{
	return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

std::function<bool(int)>
killed_by(int signal)
{
	return [signal](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; };
}

std::string
ansi_text(const std::string &utf8)
{
	return utf8;
}

#endif

std::string
text_lines(const std::string &text)
{
	std::string lines;
	for (char c : text) {
		if (c == '\n')
			lines += line_end;
		else
			lines += c;
	}
	return lines;
}

run_result
run_program(const std::string &program, const std::vector<std::string> &args, const run_options &options)
{
	return wait_program(start_program(program, args, options));
}

temp_dir::~temp_dir()
{
	std::error_code ec;
	std::filesystem::remove_all(path, ec);
}

std::string
read_file(const std::string &path)
{
	std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void
write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), (std::streamsize)bytes.size());
}

bool
file_exists(const std::string &path)
{
	std::error_code ec;
	return std::filesystem::exists(std::filesystem::u8path(path), ec);
}

std::string
banner_line(const std::string &format_head)
{
	return text_lines(
	    format_head + " Version " PELMORA_BANNER_VERSION " (C) The PELMORA menu tools project\n");
}

const std::string converter_banner = banner_line("BMP to PELMORA MENU.G Convert Tool");
const std::string appender_banner = banner_line("PELMORA MENU.G Add Tool");
const std::string viewer_banner = banner_line("PELMORA MENU.G View Tool");
const std::string maker_banner = banner_line("PELMORA MENU.G Make Tool");
const std::string convert_end = text_lines("Convert End!\n");

std::string
error_text(const std::string &message)
{
	return text_lines("\n" + message + "\n");
}

void
expect_run_success(const run_result &result, const std::string &banner)
{
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.out, banner + convert_end);
	EXPECT_EQ(result.err, "");
}

void
expect_run_failure(const run_result &result, const std::string &banner, int status,
    const std::string &message)
{
	EXPECT_EQ(result.status, status);
	EXPECT_EQ(result.out, banner);
	EXPECT_EQ(result.err, error_text(message));
}

std::string
menu_entry(const std::string &command, const std::string &raster)
{
	std::string entry = "P";
	entry += '\0';
	entry += (char)(command.size() + 1);
	entry += command;
	entry += '\0';
	entry += std::string("G\x50\x00\x28\x00", 5);
	return entry + raster;
}

std::string
menu_file(const std::string &command, const std::string &raster)
{
	return "%%MNUG%%" + menu_entry(command, raster);
}

void
put_le(std::string &bytes, size_t offset, uint64_t value, int size)
{
	for (size_t i = 0; i < (size_t)size; i++)
		bytes[offset + i] = (char)(value >> (8 * i) & 0xFF);
}

int
bmp_stride(int bit_count, int width)
{
	return (bit_count * width + 31) / 32 * 4;
}
std::string
make_bmp(const bmp_picture &picture)
{
	std::string info(40, '\0');
	put_le(info, 4, (uint32_t)picture.width, 4);
	put_le(info, 8, (uint32_t)picture.height, 4);
	put_le(info, 12, 1, 2);
	put_le(info, 14, picture.bit_count, 2);
	put_le(info, 16, picture.compression, 4);
	if (picture.info_size > 40)
		info.append(picture.info_size - 40, '\0');
	put_le(info, 0, picture.info_size, 4);

	std::string palette;
	for (uint32_t colour : picture.palette) {
		std::string entry(4, '\0');
		put_le(entry, 0, colour, 4);
		palette += entry;
	}

	int rows = picture.height < 0 ? -picture.height : picture.height;
	int stride = bmp_stride(picture.bit_count, picture.width);
	std::string pixels;
	for (int s = 0; s < rows; s++) {
		int y = picture.height < 0 ? s : rows - 1 - s;
		std::string row((size_t)stride, (char)picture.padding);
		if (picture.bit_count <= 8) {
			std::fill(row.begin(), row.begin() + (picture.bit_count * picture.width + 7) / 8,
			    '\0');
			for (int x = 0; x < picture.width; x++) {
				int bit = x * picture.bit_count;
				uint32_t index = picture.pixel(x, y) & ((1u << picture.bit_count) - 1);
				char &packed = row[(size_t)(bit / 8)];
				packed = (char)((unsigned char)packed |
				    index << (8 - picture.bit_count - bit % 8));
			}
		} else {
			for (int x = 0; x < picture.width; x++)
				put_le(row, (size_t)x * (picture.bit_count / 8), picture.pixel(x, y),
				    picture.bit_count / 8);
		}
		pixels += row;
	}
	if (!picture.pixel_bytes.empty())
		pixels = picture.pixel_bytes;

	std::string file(14, '\0');
	file[0] = 'B';
	file[1] = 'M';
	size_t header_bytes = 14 + info.size() + palette.size() + picture.extra_header.size();
	put_le(file, 2, header_bytes + pixels.size(), 4);
	put_le(file, 10, picture.off_bits >= 0 ? (uint64_t)picture.off_bits : header_bytes, 4);
	return file + info + palette + picture.extra_header + pixels;
}

std::string
raster_of(const std::function<bool(int x, int y)> &dark)
{
	std::string raster(400, '\0');
	for (int y = 0; y < 40; y++)
		for (int x = 0; x < 80; x++)
			if (dark(x, y))
				raster[(size_t)(y * 10 + x / 8)] |= (char)(0x80 >> (x % 8));
	return raster;
}

std::map<std::string, std::string>
folder_contents(const std::string &folder)
{
	std::map<std::string, std::string> contents;
	for (const auto &item : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
		const std::string name = item.path().filename().u8string();
		if (item.is_symlink())
			contents[name] =
			    "(link to " + std::filesystem::read_symlink(item.path()).u8string() + ")";
		else if (item.is_directory())
			contents[name] = "(folder)";
		else
			contents[name] = read_file(folder + "/" + name);
	}
	return contents;
}

void
expect_whole_take_apart(const std::string &folder, const std::string &menu)
{
	/* The menu's entries: each is its length byte + 408 bytes long. */
	std::vector<std::string> entries;
	for (size_t offset = 8; offset + 3 <= menu.size();) {
		size_t size = (unsigned char)menu[offset + 2] + 408u;
		entries.push_back(menu.substr(offset, size));
		offset += size;
	}
	std::map<std::string, std::string> contents = folder_contents(folder);
	std::string list = contents["menu.lst"];
	contents.erase("menu.lst");
	/* The page, where the run finished it, is whole. */
	std::string page = contents.count("index.html") ? contents["index.html"] : "";
	contents.erase("index.html");
	size_t number = 0;
	for (size_t start = 0, end; (end = list.find('\n', start)) != std::string::npos; start = end + 1) {
		std::string line = list.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.empty() || line[0] == '#')
			continue;
		SCOPED_TRACE(line);
		const std::string bmp = line.substr(0, line.find(' '));
		ASSERT_GE(bmp.size(), 4u);
		const std::string stem = bmp.substr(0, bmp.size() - 4);
		ASSERT_LT(number, entries.size());
		const std::string &entry = entries[number++];
		EXPECT_EQ(contents[stem + ".g"], "%%MNUG%%" + entry);
		EXPECT_EQ(contents[stem + ".pbm"], "P4\n80 40\n" + entry.substr(entry.size() - 400));
		EXPECT_EQ(contents[bmp].size(), 542u);
		for (const char *suffix : { ".g", ".pbm", ".bmp" })
			contents.erase(stem + suffix);
	}
	EXPECT_EQ(list.empty() || list.back() == '\n', true) << "a line of the list is cut";
	if (!page.empty()) {
		size_t items = 0;
		for (size_t at = page.find("<li>"); at != std::string::npos; at = page.find("<li>", at + 1))
			items++;
		EXPECT_EQ(items, number) << page;
		EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << page;
	}
	for (const auto &[name, bytes] : contents)
		ADD_FAILURE() << folder << "/" << name << " is named by no line of the list (" << bytes.size()
			      << " bytes)";
}
