/*
 * Helpers of the tests: the programs and how they are run and expected to
 * end, files and folders, menus, and the system's machinery that tests need.
 * support.cpp holds what is the same everywhere; support_posix.cpp and
 * support_windows.cpp the two sides; bmp_builder.h the pictures.
 */
#ifndef PELMORA_TEST_SUPPORT_H
#define PELMORA_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

/* True where the tests run on a POSIX system, false on Windows. */
extern const bool on_posix;

/*
 * Skips a test that needs machinery Windows lacks (fopencookie, setrlimit,
 * /dev/full, symbolic links), saying which.
 */
#define SKIP_WITHOUT_POSIX(what)                                                          \
	do {                                                                              \
		if (!on_posix)                                                            \
			GTEST_SKIP() << what << " is POSIX machinery that Windows lacks"; \
	} while (0)

/*
 * Skips a test that reads a public test suite when the suite's folder is not
 * there, or fails it where the build requires the suite; option says how the
 * build is given the folder.
 */
#define SKIP_WITHOUT_SUITE(folder, required, what, option)                                                \
	do {                                                                                              \
		const std::filesystem::path suite_folder_ = (folder);                                     \
		if (suite_folder_.empty() || !std::filesystem::is_directory(suite_folder_)) {             \
			if (required)                                                                     \
				FAIL() << "no " what " test suite at " << suite_folder_                   \
				       << ", which this build requires (" option ")";                     \
			GTEST_SKIP() << "no " what " test suite at " << suite_folder_ << " (" option ")"; \
		}                                                                                         \
	} while (0)

/* The line end of a text stream: "\n", or "\r\n" on Windows. */
extern const std::string line_end;

/* text with each "\n" written as the platform's text line end. */
std::string text_lines(const std::string &text);

/* The status of a program that exits with -1: 255 as a POSIX shell sees it, -1 on Windows. */
extern const int minus_one_status;

/* The error number of opening a folder as a file: EISDIR, or EACCES on Windows. */
extern const int folder_open_errno;

/*
 * The POSIX signals that <csignal> lacks on Windows, by name (SIGINT and
 * SIGTERM it has everywhere). Windows sends none of them; kill_signal is
 * what a run that the runner ended reports there.
 */
extern const int hangup_signal, quit_signal, broken_pipe_signal, kill_signal;

/*
 * A program the tests run: where it is, and for the menu tools the banner
 * line it writes first, with its line end as the program writes it, and the
 * usage text it fails with, as expect_failure takes a message.
 */
struct tool {
	std::string path;
	std::string banner;
	std::string usage;
};

/* BMP2PM, PM_RAVI, PM_VIEW and PM_MAKE. */
extern const tool converter, appender, viewer, maker;

/*
 * A program of the system's found on the path as a shell finds it; path ""
 * when there is none (on Windows, always).
 */
tool system_tool(const std::string &name);

struct run_result {
	int status; /* exit status, as above, or 128 + signal */
	int signal; /* the signal that ended the program (kill_signal on Windows), or 0 */
	std::string out;
	std::string err;
};

/*
 * How a program is started. It always starts with every signal at its default
 * action, but those in ignored_signals, as a shell starts it.
 */
struct run_options {
	std::string cwd;		     /* empty: the current folder */
	long file_size_limit = -1;	     /* RLIMIT_FSIZE in bytes (POSIX only) */
	unsigned timeout_seconds = 0;	     /* 0: none; else killed after that */
	std::string out_path;		     /* standard output goes there, not captured (POSIX only) */
	std::vector<int> closed_descriptors; /* of 0, 1 and 2, closed when the program starts */
	/* The rest are POSIX only but for wide_arguments, which is Windows only. */
	std::vector<int> ignored_signals;
	bool input_from_pipe = false; /* standard input: a pipe that gives input_bytes */
	std::string input_bytes;
	/* The arguments are UTF-8, handed over as the wide characters they encode. */
	bool wide_arguments = false;
	std::vector<std::string> environment; /* NAME=VALUE added for the program (POSIX only) */
};

/* A program started and not yet waited for. */
struct started_program {
	intptr_t process; /* a pid, or a process handle on Windows */
	unsigned timeout_seconds;
	std::string out_name, err_name;
};

/* Starts program with args (its name not included); no standard input unless options give one. */
started_program start_tool(const tool &program, const std::vector<std::string> &args,
    const run_options &options = run_options());
run_result wait_program(const started_program &started);
/* wait_program's half that differs between systems: the status and the signal, out and err empty. */
run_result wait_for_exit(const started_program &started);

/* Starts program and waits for it. */
run_result run_tool(const tool &program, const std::vector<std::string> &args,
    const run_options &options = run_options());

/* Sends signal to a started program (POSIX only). */
void signal_program(const started_program &started, int signal);

/* What descriptor of a started program is open on, as the system names it ("" on Windows). */
std::string descriptor_target(const started_program &started, int descriptor);

/* The closing line of a run that succeeded. */
extern const std::string convert_end;

/* What a failure writes to standard error for message. */
std::string error_text(const std::string &message);

/*
 * A successful run of program: its banner, what it shows (the entries of
 * PM_VIEW, say), the closing line, nothing on standard error, status 0.
 */
void expect_success(const run_result &result, const tool &program, const std::string &shown = "");

/* A failed run of program: its banner and what it showed, message between line ends, and status. */
void expect_failure(const run_result &result, const tool &program, int status, const std::string &message,
    const std::string &shown = "");

/*
 * A pipe that a program opens by its name: a FIFO in folder on POSIX, a named
 * pipe on Windows. make_fifo returns the name ("" when it cannot be made);
 * open_fifo waits for the program to open it and returns its writing end.
 */
std::string make_fifo(const std::string &folder);
FILE *open_fifo(const std::string &name);

/*
 * A FIFO held open at both ends by the test and filled to the brim, so that a
 * program writing into it waits (POSIX only): fill_fifo makes it so;
 * drain_fifo then reads it, for up to 5 seconds, until what the program wrote
 * after the filling holds until, and closes it.
 */
struct full_pipe {
	int descriptor;
	size_t filled;
};
full_pipe fill_fifo(const std::string &name);
std::string drain_fifo(full_pipe *pipe, const std::string &until);

/*
 * Writes bytes into a pipe's writing end and closes it. A program that stops
 * reading early leaves the rest unwritten; it does not end the test.
 */
void feed_pipe(FILE *pipe, const std::string &bytes);

/* A fresh folder under the system's temporary folder, removed at destruction. */
struct temp_dir {
	std::string path;
	temp_dir();
	~temp_dir();
	temp_dir(const temp_dir &) = delete;
	temp_dir &operator=(const temp_dir &) = delete;
	std::string operator/(const std::string &name) const { return path + "/" + name; }
};

/* Files by their UTF-8 names (on Windows, the wide names those encode). */
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

/* The names in a folder that end with suffix (every name for ""), in name order. */
std::set<std::string> folder_names(const std::string &folder, const std::string &suffix = "");

/* The files in a folder by name: their bytes, or "(folder)", or "(link to TARGET)". */
std::map<std::string, std::string> folder_contents(const std::string &folder);

/*
 * Checks a folder that PM_VIEW took menu apart into: every entry line of its
 * menu.lst names the whole parts of the next entry of menu, in order, no line
 * is cut, index.html, where it is there, is whole and shows those entries,
 * and nothing else is there.
 */
void expect_whole_take_apart(const std::string &folder, const std::string &menu);

/*
 * Owners (POSIX only): whether the tests run as root, the owner and group of
 * the file at path ({ -1, -1 } when there is none), and giving it others.
 */
bool running_as_root(void);
std::pair<long, long> owner_of(const std::string &path);
bool set_owner(const std::string &path, long owner, long group);

/*
 * A program run through another system program that sets up its process
 * (strace, prlimit, setpriv, unshare, sh), with wrapper_args before the
 * program's path and args after it. LeakSanitizer, in the sanitizer build,
 * cannot work under strace, and is off. SKIP_WITHOUT_TOOL skips a test where
 * the system program is missing (on Windows, always).
 */
run_result run_wrapped(const tool &wrapper, const std::vector<std::string> &wrapper_args, const tool &program,
    const std::vector<std::string> &args, run_options options = run_options());

#define SKIP_WITHOUT_TOOL(wrapper)                                                    \
	do {                                                                          \
		if ((wrapper).path.empty())                                           \
			GTEST_SKIP() << "a system program the test needs is missing"; \
	} while (0)

/* Standard output of a shell command (POSIX only; "" on Windows). */
std::string command_output(const std::string &command);

/*
 * Streams for tests that call a worker routine directly. memory_stream reads
 * bytes in place, so they must outlive the stream (on Windows it reads a
 * temporary copy). test_stream delivers bytes and then, for a read at or past
 * their end, fails with error, or ends when error is 0; it can be positioned
 * when seekable. One test_stream is open at a time, and test_stream_delivered
 * says how many bytes its reads have delivered. On Windows, which lacks the
 * machinery, test_stream returns NULL.
 */
FILE *memory_stream(std::string &bytes);
FILE *test_stream(const std::string &bytes, int error, bool seekable);
size_t test_stream_delivered(void);

/*
 * A stream that takes what is written to it: its write number failing_write
 * (counted from 1; 0 for none) and, when close_fails, its close fail with EIO.
 * test_writer_bytes holds what its writes delivered. One is open at a time; on
 * Windows, which lacks the machinery, test_writer returns NULL.
 */
FILE *test_writer(int failing_write, bool close_fails);
std::string test_writer_bytes(void);

/*
 * An exclusive lock on the file at path, taken as another program takes one,
 * through the system's calls: on POSIX a child process holds an fcntl lock, on
 * Windows a handle of this process holds a LockFileEx lock. It covers length
 * bytes from start, or every byte from start on, however far the file grows,
 * when length is 0. hold_lock returns once the lock is held, or fails the test.
 */
struct held_lock {
	intptr_t holder;  /* the child's pid, or the handle on Windows */
	intptr_t release; /* the end of the pipe whose closing lets the child go */
};

held_lock hold_lock(const std::string &path, int64_t start, int64_t length);
void release_lock(const held_lock &lock);

/* True when a death test's status is an exit with a status other than 0. */
bool exited_with_failure(int status);

/* A death test's predicate: the process was ended by signal (never on Windows). */
std::function<bool(int)> killed_by(int signal);

/* UTF-8 text in the system's ANSI code page, as Windows hands it to a program; elsewhere unchanged. */
std::string ansi_text(const std::string &utf8);

/*
 * The Windows attributes of the file at path that a replaced file keeps, as
 * attrib names them: of "A", "H", "S" and "I", in that order ("" elsewhere);
 * give_attributes sets the file's to those of letters (Windows only).
 */
std::string file_attributes(const std::string &path);

/*
 * The file at path opened for reading as most programs open one: on Windows
 * by the C library's fopen, which does not share its deletion, so that it
 * cannot be renamed or replaced while it is open, and not inherited by the
 * programs that the tests start; elsewhere by fopen.
 */
FILE *open_unshared(const std::string &path);

/* True when the tests run under Wine, whose calls fall short of Windows' in places that the tests name. */
bool under_wine();
void give_attributes(const std::string &path, const std::string &letters);

/* Bytes of a menu entry, and of the menu file of that entry alone that BMP2PM writes. */
std::string menu_entry(const std::string &command, const std::string &raster);
std::string menu_file(const std::string &command, const std::string &raster);

/* An add-file of entries "NAME 000000", "NAME 000001", ... of raster, of about size bytes. */
std::string large_add_file(const std::string &name, size_t size, const std::string &raster);

#endif
