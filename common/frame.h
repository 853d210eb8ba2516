/*
 * The frame shared by the menu tools, and the one interface of common/ to
 * the programs besides the format modules (menu.h, menu_list.h, bmp.h,
 * png.h) and the message table (messages.h). Its sections each name the
 * file that holds their routines; "the platform" is platform_posix.cpp on
 * POSIX systems and platform_windows.cpp on Windows.
 */
#ifndef PELMORA_FRAME_H
#define PELMORA_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "messages.h"

/* ---- frame.cpp: the run, its start, banner and command line, the one way to fail and the one way to end. */

/*
 * Every program calls this first, with the addresses of main's argc and argv.
 * It readies the process (standard descriptors, size limits, interruptions)
 * and gives *argv the arguments as every routine here takes a file name: on
 * Windows those of the wide command line, as UTF-8, so that any name the
 * system can hold opens exactly that file. The same arguments as a command
 * string is taken (on Windows each in the ANSI code page, which is what a
 * menu on that machine holds) stay kept for system_argument.
 */
void start_run(int *argc, char ***argv);

/*
 * Argument index as a command string is taken, byte for byte: main's own on
 * POSIX, the wide one in the ANSI code page on Windows; NULL past the last,
 * and for one that the code page cannot hold. A file name is taken from the
 * argv that start_run gave, which has as many.
 */
const char *system_argument(int index);

/*
 * Writes the banner line to standard output: the tool's name, " Version ",
 * tool_version and the maker's notice.
 */
void print_banner(const char *tool_name);

/* The tool version as every banner shows it: "1.00" for the project's 1.0. */
extern const char tool_version[];

/*
 * Returns only when argc is at least minimum and argv[1] does not begin with
 * '-' and is not the system's own request for the usage ("/?" on Windows);
 * otherwise fails with usage, which carries its own line end.
 */
void check_command_line(int argc, char **argv, int minimum, const char *usage);

/*
 * Writes out the text write_text holds, then the message's text (see
 * messages.h) to standard error between two line ends, after the place
 * set_error_place names, carries out the armed undos, closes every
 * registered file and exits with status: -1 for a failure that no call's
 * error number tells (a refused picture, say), or the error number of the
 * call that failed. A status of 0, from a call that failed without saying
 * why, exits with -1: a failed run never exits with 0.
 */
[[noreturn]] void fail_with(message failure, int status);

/* fail_with for a message that holds a number (MSG_MENU_DATA), written where the text has it. */
[[noreturn]] void fail_with_number(message failure, int64_t number, int status);

/* fail_with errno as it stands: for a failure just met as a call that sets errno failed. */
[[noreturn]] void fatal_error(message failure);

/*
 * Makes every later message of a failed run begin with place and ": ", as
 * compilers name a file and line ("LIST:12: "); NULL ends that.
 */
void set_error_place(const char *place);

/*
 * As set_error_place, the place of a list's line: name, then ":" and line
 * when line > 0, then ": " and picture when picture is not NULL
 * ("LIST:12: a.bmp"). Nothing is copied or built until a message needs it:
 * name and picture must stay as they are until the place is ended.
 */
void set_error_line_place(const char *name, long line, const char *picture);

/*
 * Writes out the text write_text holds, closes every registered file, writes
 * the closing line to standard output and exits with 0; fails instead when
 * standard output cannot take what was written to it.
 */
[[noreturn]] void finish_run(void);

/*
 * The run's files are whole and on disk: nothing is undone from here on, and
 * an interruption no longer ends the run, which goes on to its closing line
 * or its standard-output failure. So a run ended by a signal has left the
 * files as they were.
 */
void work_is_whole(void);

/* ---- frame.cpp: the register of open files that a failure and the end close, and closing an output. */

/*
 * The most files a program holds open at once, with room to spare: a list, a
 * picture, a file in the making and the old file it replaces.
 */
enum { MAX_OPEN_FILES = 8 };

/*
 * fopen (modes "rb", "r+b", "wb", "wbx", "w+b", "w+bx", "a+b"; a name in UTF-8
 * on Windows) that registers the stream so that fatal_error and finish_run
 * close it. Returns NULL, with errno from the library, when the open fails.
 * The register holds MAX_OPEN_FILES streams; one more is a programming error.
 */
FILE *open_file(const char *path, const char *mode);

/* fclose that unregisters the stream; returns fclose's result. */
int close_file(FILE *file);

/*
 * Writes out what the output file still buffers and closes it. True when
 * every byte written reached the file; otherwise false, errno being that of
 * the write, the flush or the close that failed.
 */
bool close_output(FILE *file);

/*
 * Writes out and closes a file that sync_folder_files puts on disk with the
 * others of its folder: on Windows, which cannot do that at once, it is put
 * on disk now. As close_output; also false when that sync fails.
 */
bool close_folder_file(FILE *file);

/* ---- undo.cpp: what a failure or an interruption undoes; the platform: holding interruptions off. */

/*
 * What an interruption or a failure undoes before the run ends, armed as the
 * work goes on. arm_cut arms a cut of file, which must be unbuffered, back to
 * length, which also gives up its lock, in place of an earlier cut: bytes
 * appended to a file that was there. disarm_cut disarms it.
 */
void arm_cut(FILE *file, int64_t length);
void disarm_cut(void);

/*
 * arm_removal arms the removal of the file at path, a file not yet whole, at
 * most four at once; a fifth, or a path longer than any the system opens a
 * file by, is a programming error, which aborts the run. disarm_removal
 * disarms it once the file is whole and in place.
 */
void arm_removal(const char *path);
void disarm_removal(const char *path);

/*
 * From block_interruptions on an interruption waits, so that undos that change
 * as one (a line of the list and the files it names) are never found half
 * changed, and after work_is_whole it never ends the run; unblock_interruptions
 * lets one that waits end the run now.
 */
void block_interruptions(void);
void unblock_interruptions(void);

/* ---- frame.cpp: replacing a file whole, locking a file by its name, telling two names of one file. */

/*
 * A new file that takes an old file's name whole: made under a name of its
 * own beside the old one, written, put on disk, and renamed into place; or,
 * where a rename would lose what the name stands for, the old file written
 * in place (see begin_replacement_or_overwrite).
 */
struct replacement {
	std::string path;      /* the name the new file takes */
	std::string temporary; /* the new file's name while it is made */
	FILE *file = NULL;     /* the new file, open "w+b" while it is written */
	bool in_place = false; /* the file at path itself is written: no new name, no rename */
	bool had_old = false;  /* a file was at path when the replacement began */
	uint64_t old_device = 0, old_number = 0; /* that file's identity (see file_identity) */
	uint64_t new_device = 0, new_number = 0; /* the new file's */
	/* The old file's first bytes when the replacement began, and their count: SIZE_MAX if unread. */
	unsigned char old_start[8] = {};
	size_t old_start_count = SIZE_MAX;
};

/*
 * Begins the replacement of path: refuses a folder, a device or a pipe at
 * path, which renaming would take away (a device or a pipe ends the run with
 * "Output File Open Error!" and -1); creates the new file under path's
 * name with the first free suffix of ".1.tmp", ".2.tmp", ..., where no file
 * or link has that name, so that nothing already there is written through;
 * registers it (open_file) and arms its removal (arm_removal); reads the old
 * file's first bytes (old_start); and gives the new file the old file's
 * owner, group and permission bits before anything is written.
 * False with errno when any step fails: EPERM where the owner and group
 * cannot be kept.
 */
bool begin_replacement(replacement *replacing, const char *path);

/*
 * Begins writing path whole, as a command-line tool writes its output
 * through whatever the name stands for: a plain file of one name, or none,
 * is replaced as begin_replacement replaces it, the symbolic links that path
 * ends in followed, so that the file a link points at is replaced and the
 * link stays; a device, a pipe, or a file of more than one name, whose other
 * names a rename would part from it, is opened "w+b" and written in place
 * (in_place), and keeps what was written when the run fails. False with
 * errno when the output cannot be begun.
 */
bool begin_replacement_or_overwrite(replacement *replacing, const char *path);

/*
 * Finishes the replacement: puts the new file on disk and closes it, takes
 * the appenders' lock (lock_by_name) on the old file so that an append under
 * way ends first, renames the new file into place, puts the folder on disk
 * and marks the work whole. Fails through fatal_error, the old file then
 * being as it was. A file written in place is put on disk, closed and marked
 * whole.
 */
void finish_replacement(replacement *replacing);

/*
 * True when file is the file opened by the replacement, or the old file it
 * replaces.
 */
bool replacement_holds(const replacement *replacing, FILE *file);

enum lock_outcome {
	FILE_LOCKED,	   /* held until the file is closed */
	LOCKS_UNSUPPORTED, /* the file system keeps no locks: nothing is held */
	LOCK_FAILED,	   /* errno says why */
};

/*
 * Takes an exclusive lock on every byte of file, opened by path with mode
 * through open_file, however far it grows, waiting while another program
 * holds a lock on any of them. When path names another file once the lock is
 * held (one was renamed into its place meanwhile), closes file, opens path
 * again into *file and locks that, until the file locked is the one path
 * names. LOCK_FAILED with *file NULL when path names no file any more
 * (ENOENT) or can no longer be opened.
 */
lock_outcome lock_by_name(FILE **file, const char *path, const char *mode);

/* True when the two paths name one existing file, by whatever spelling or link. */
bool same_file(const char *path_a, const char *path_b);

/* ---- The platform: files, locks, paths and folders as each system has them. */

/*
 * Makes every byte written to the open file so far reach the disk, after
 * writing out what the stream still buffers; false when a write or the sync
 * fails.
 */
bool sync_file(FILE *file);

/* Gives up the lock before the file is closed (Windows may otherwise hold it a while after the close). */
void unlock_file(FILE *file);

/* True when path names the very file that is open as file. */
bool same_open_file(FILE *file, const char *path);

/*
 * The device and file number (volume and file index) of an open file; false,
 * with errno, when they cannot be told. Every comparison of files is one of
 * these.
 */
bool file_identity(FILE *file, uint64_t *device, uint64_t *number);

/* Length in bytes of the open file, or -1 when it cannot be told. */
int64_t file_length(FILE *file);

/* The stream's position as a 64-bit offset, or -1. */
int64_t tell_position(FILE *file);

/*
 * True when path names something that exists and is neither a plain file nor
 * a folder: a device, a pipe or a socket.
 */
bool is_special_file(const char *path);

/* The path of name inside folder, as this system joins them (see path_rules.h). */
std::string join_path(const char *folder, const char *name);

/* name as it is seen from the folder that holds the file path, by this system's rules (see path_rules.h). */
std::string path_beside(const char *path, const char *name);

/* The line end of a text file of the user's on this system: "\r\n" on Windows, "\n" elsewhere. */
extern const char text_line_end[];

/*
 * Makes path a folder that holds nothing, for a run to fill: creates it when
 * it is missing (its parent must be there). False when it cannot: ENOTEMPTY
 * when it holds anything, ENOTDIR when a file is in its place, ENOENT for
 * the empty name or a missing parent.
 */
bool claim_empty_folder(const char *path);

/* Puts every file written into folder on disk: on Linux one syncfs of its file system. */
bool sync_folder_files(const char *folder);

/* ---- frame.cpp, over the platform's own write: the console. */

/*
 * Writes length bytes of UTF-8 text to standard output, in batches of 64 KiB:
 * what it holds goes out when the next text would overfill the batch, and
 * before a failure's message and finish_run's closing line. A program that
 * shows text so writes nothing else to standard output after its banner. On
 * a Windows console the text is written as the characters it encodes,
 * whatever the console's code page; anywhere else, and when redirected, as
 * the bytes it is.
 */
void write_text(const char *text, size_t length);

#endif
