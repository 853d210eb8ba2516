/*
 * The frame shared by the menu tools: the start of a run, banner,
 * command-line rules, the one way to fail and the one way to end, the
 * register of open files that both of those close, and what an interruption
 * or a failure undoes.
 */
#ifndef PELMORA_FRAME_H
#define PELMORA_FRAME_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

/*
 * The most files a program holds open at once, with room to spare: PM_MAKE
 * holds at most its list, a picture, its output in the making and the old
 * output.
 */
enum { MAX_OPEN_FILES = 8 };

/*
 * Every program calls this first, with the addresses of main's argc and argv.
 * It readies the process (standard descriptors, size limits, interruptions;
 * see start_process) and gives *argv the arguments as every routine here takes
 * a file name: on Windows those of the wide command line, as UTF-8, so that
 * any name the system can hold opens exactly that file. The same arguments as
 * a command string is taken (on Windows each in the ANSI code page, which is
 * what a menu on that machine holds) stay kept for system_argument.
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
 * one "%.2f" for the tool version, then the maker's notice.
 */
void print_banner(const char *banner_format);

/*
 * Returns only when argc is at least minimum and argv[1] does not begin with
 * '-' and is not the system's own request for the usage ("/?" on Windows);
 * otherwise fails with usage, which carries its own line end.
 */
void check_command_line(int argc, char **argv, int minimum, const char *usage);

/*
 * Writes message to standard error between two line ends, after the place
 * set_error_place names, carries out the kept undos (see undo_by_cut), closes
 * every registered file and exits with errno as it was on entry, or -1 when
 * it was 0.
 */
[[noreturn]] void fatal_error(const char *message);

/*
 * Makes every later message of fatal_error begin with place and ": ", as
 * compilers name a file and line ("LIST:12: "); NULL ends that. A place
 * longer than 1,000 bytes is cut there.
 */
void set_error_place(const char *place);

/*
 * Creates the file that is to take path's place once it is whole: beside
 * path, under path's name with the first free suffix of ".1.tmp", ".2.tmp",
 * ..., created only where no file or link has that name, so that nothing
 * already there is written through, and given the permission bits of the file
 * at path where the system keeps them. It is opened "w+b", registered like
 * open_file and kept among the files fatal_error and an interruption remove
 * (see undo_by_removal); its name is stored in temporary_path. NULL, with
 * errno from the system, when none can be created.
 */
FILE *begin_replacement(const char *path, std::string &temporary_path);

/*
 * Puts the file begun by begin_replacement, closed by now, in path's place
 * (see replace_file), and takes it off the files to remove. False, with
 * errno from the rename, when it cannot; the file then stays to be removed.
 */
bool finish_replacement(const char *temporary_path, const char *path);

/*
 * Closes every registered file, writes the closing line to standard output
 * and exits with 0; fails instead when standard output cannot take what was
 * written to it.
 */
[[noreturn]] void finish_run(void);

/*
 * fopen (see open_path for the modes) that registers the stream so that
 * fatal_error and finish_run close it. Returns NULL, with errno from the
 * library, when the open fails. The register holds MAX_OPEN_FILES streams; one
 * more is a programming error.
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
 * Takes lock_file's lock on file, opened by path with mode through
 * open_file, and returns lock_file's outcome. When path names another file
 * once the lock is held (one was renamed into its place while this run
 * waited), closes file, opens path again into *file and locks that, until the
 * file locked is the one path names. LOCK_FAILED with *file NULL when path
 * names no file any more (ENOENT) or can no longer be opened.
 */
lock_outcome lock_by_name(FILE **file, const char *path, const char *mode);

/*
 * True when the two paths name one existing file, by whatever spelling or
 * link. errno is left as it was.
 */
bool same_file(const char *path_a, const char *path_b);

/*
 * What an interruption (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE; Ctrl-C,
 * Ctrl-Break, closing the console) or fatal_error undoes before the run ends. undo_by_cut makes
 * it cut file, which must be unbuffered, back to length and give up its
 * lock, in place of an earlier cut: bytes appended to a file that was there.
 * undo_by_removal adds the file at path to those removed, at most four at
 * once: a file under a temporary name, not yet whole (begin_replacement
 * adds its own).
 * keep_file takes path off them again, once the file is in place; clear_undo
 * keeps nothing, once the work is whole.
 */
void undo_by_cut(FILE *file, int64_t length);
void undo_by_removal(const char *path);
void keep_file(const char *path);
void clear_undo(void);

#endif
