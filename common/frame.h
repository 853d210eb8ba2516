/*
 * The frame shared by the menu tools, and the one interface of common/ to
 * the programs besides the format modules (menu.h, menu_list.h, bmp.h): the
 * start of a run, banner, command-line rules, the one way to fail and the one
 * way to end, the register of open files that both of those close, what an
 * interruption or a failure undoes, replacing a file whole, and the file
 * routines that differ between systems (implemented in platform_posix.cpp
 * and platform_windows.cpp).
 */
#ifndef PELMORA_FRAME_H
#define PELMORA_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/*
 * The most files a program holds open at once, with room to spare: a list, a
 * picture, a file in the making and the old file it replaces.
 */
enum { MAX_OPEN_FILES = 8 };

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
 * Writes the banner line to standard output: banner_format, a literal with
 * one "%.2f" for the version, then the maker's notice.
 */
void print_banner(const char *banner_format);

/* The tool version as every banner shows it: "1.00" for the project's 1.0. */
extern const char tool_version[];

/*
 * Returns only when argc is at least minimum and argv[1] does not begin with
 * '-' and is not the system's own request for the usage ("/?" on Windows);
 * otherwise fails with usage, which carries its own line end.
 */
void check_command_line(int argc, char **argv, int minimum, const char *usage);

/*
 * Writes message to standard error between two line ends, after the place
 * set_error_place names, carries out the kept undos, closes every registered
 * file and exits with errno as it was on entry, or -1 when it was 0.
 */
[[noreturn]] void fatal_error(const char *message);

/*
 * Makes every later message of fatal_error begin with place and ": ", as
 * compilers name a file and line ("LIST:12: "); NULL ends that. A place
 * longer than 1,000 bytes is cut there.
 */
void set_error_place(const char *place);

/*
 * Closes every registered file, writes the closing line to standard output
 * and exits with 0; fails instead when standard output cannot take what was
 * written to it.
 */
[[noreturn]] void finish_run(void);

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
 * Makes every byte written to the open file so far reach the disk, after
 * writing out what the stream still buffers; false when a write or the sync
 * fails.
 */
bool sync_file(FILE *file);

/*
 * What an interruption (see catch_interruptions) or fatal_error undoes before
 * the run ends. undo_by_cut makes it cut file, which must be unbuffered, back
 * to length and give up its lock, in place of an earlier cut (file NULL: no
 * cut any more): bytes appended to a file that was there. undo_by_removal adds the file at path to those
 * removed, at most four at once: a file not yet whole. keep_file takes path
 * off them again, once the file is whole and in place.
 */
void undo_by_cut(FILE *file, int64_t length);
void undo_by_removal(const char *path);
void keep_file(const char *path);

/*
 * Between these two an interruption waits, so that undos that change as one
 * (a line kept and the files it names) are never found half changed.
 */
void defer_interruptions(void);
void allow_interruptions(void);

/*
 * The run's files are whole and on disk: nothing is undone from here on, and
 * an interruption no longer ends the run, which goes on to its closing line
 * or its standard-output failure. So a run ended by a signal has left the
 * files as they were.
 */
void work_is_whole(void);

/*
 * A new file that takes an old file's name whole: made under a name of its
 * own beside the old one, written, put on disk, and renamed into place.
 */
struct replacement {
	std::string path;			 /* the name the new file takes */
	std::string temporary;			 /* the new file's name while it is made */
	FILE *file = NULL;			 /* the new file, open "w+b" while it is written */
	bool had_old = false;			 /* a file was at path when the replacement began */
	uint64_t old_device = 0, old_number = 0; /* that file's identity (see file_identity) */
	uint64_t new_device = 0, new_number = 0; /* the new file's */
};

/*
 * Begins the replacement of path: refuses a folder, a device or a pipe at
 * path, which renaming would take away; creates the new file under path's
 * name with the first free suffix of ".1.tmp", ".2.tmp", ..., where no file
 * or link has that name, so that nothing already there is written through;
 * registers it (open_file) and keeps it among the files removed; and gives it
 * the old file's owner, group and permission bits before anything is written.
 * False with errno when any step fails: EPERM where the owner and group
 * cannot be kept.
 */
bool begin_replacement(replacement *replacing, const char *path);

/*
 * Finishes the replacement: puts the new file on disk and closes it, takes
 * the appenders' lock (lock_by_name) on the old file so that an append under
 * way ends first, renames the new file into place, puts the folder on disk
 * and marks the work whole. Fails through fatal_error, the old file then
 * being as it was.
 */
void finish_replacement(replacement *replacing);

/*
 * True when file is the file opened by the replacement, or the old file it
 * replaces. errno is left as it was.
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

/* Gives up the lock before the file is closed (Windows may otherwise hold it a while after the close). */
void unlock_file(FILE *file);

/* True when the two paths name one existing file, by whatever spelling or link. errno is left as it was. */
bool same_file(const char *path_a, const char *path_b);

/* True when path names the very file that is open as file. errno is left as it was. */
bool same_open_file(FILE *file, const char *path);

/* The device and file number (volume and file index) of an open file; false when they cannot be told. */
bool file_identity(FILE *file, uint64_t *device, uint64_t *number);

/* Length in bytes of the open file, or -1 when it cannot be told. */
int64_t file_length(FILE *file);

/* The stream's position as a 64-bit offset, or -1. */
int64_t tell_position(FILE *file);

/*
 * True when path names something that exists and is neither a plain file nor
 * a folder: a device, a pipe or a socket. errno is left as it was.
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

/*
 * Writes out and closes a file that sync_folder_files puts on disk with the
 * others of its folder: on Windows, which cannot do that at once, it is put
 * on disk now. As close_output; also false when that sync fails.
 */
bool close_folder_file(FILE *file);

/* Puts every file written into folder on disk: on Linux one syncfs of its file system. */
bool sync_folder_files(const char *folder);

/*
 * Writes length bytes of UTF-8 text to standard output. On a Windows console
 * they are written as the characters they encode, whatever the console's
 * code page; anywhere else, and when redirected, as the bytes they are.
 */
void write_text(const char *text, size_t length);

#endif
