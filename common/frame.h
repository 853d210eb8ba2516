/*
 * The frame shared by the menu tools: banner, command-line rules, the one
 * way to fail and the one way to end, and the register of open files that
 * both of those close.
 */
#ifndef PELMORA_FRAME_H
#define PELMORA_FRAME_H

#include <cstdio>
#include <string>

#include "platform.h"

/*
 * The most files a program holds open at once: PM_MAKE holds its list, a
 * picture, its output in the making and the old output, and a picture from a
 * pipe has a temporary copy besides.
 */
enum { MAX_OPEN_FILES = 8 };

/*
 * Writes the banner line to standard output: banner_format, a literal with
 * one "%.2f" for the tool version, then the maker's notice.
 */
void print_banner(const char *banner_format);

/*
 * Returns only when argc is at least minimum and argv[1] does not begin with
 * '-'; otherwise fails with usage, which carries its own line end.
 */
void check_command_line(int argc, char **argv, int minimum, const char *usage);

/*
 * Writes message to standard error between two line ends, after the place
 * set_error_place names, closes every registered file, removes the file
 * undo_by_removal names and exits with errno as it was on entry, or -1 when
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
 * Makes a failure (fatal_error) remove the file path, a file under a
 * temporary name that must not outlive a failed run, until clear_undo.
 */
void undo_by_removal(const char *path);

/* Ends what undo_by_removal set up: the file is no longer removed. */
void clear_undo(void);

/*
 * Creates a new file beside path, named path's name with a suffix of its own
 * (".1.tmp", ".2.tmp", ...), opened "w+b" and registered like open_file, and
 * stores its name in temporary_path. NULL, with errno from the system, when
 * none can be created.
 */
FILE *create_temporary_file(const char *path, std::string &temporary_path);

/* Closes every registered file, writes the closing line to standard output and exits with 0. */
[[noreturn]] void finish_run(void);

/*
 * fopen that registers the stream so that fatal_error and finish_run close
 * it. Returns NULL, with errno from the library, when the open fails. The
 * register holds MAX_OPEN_FILES streams; one more is a programming error.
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
 * can no longer be opened.
 */
lock_outcome lock_by_name(FILE **file, const char *path, const char *mode);

/*
 * True when the two paths name one existing file, by whatever spelling or
 * link. errno is left as it was.
 */
bool same_file(const char *path_a, const char *path_b);

#endif
