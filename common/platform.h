/*
 * What differs between POSIX systems and Windows and only common/ calls:
 * readying the process, interruptions, the undo's signal-safe steps, opening
 * files by name, locks, owners and folders. The routines that programs call
 * as well are declared in frame.h. platform_posix.cpp and platform_windows.cpp
 * hold the two sides; nothing else tests which system it is built for.
 *
 * A routine that fails returns its failure value with errno set to the cause.
 */
#ifndef PELMORA_PLATFORM_H
#define PELMORA_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "frame.h"

/*
 * Opens descriptors 0, 1 and 2 that are closed on the null device, so that no
 * file opened later becomes a standard stream; a process that cannot have
 * them ends at once, with the error number.
 */
void open_standard_streams(void);

/*
 * Makes the interruptions (see interruption_signals in platform_posix.cpp;
 * on Windows Ctrl-C, Ctrl-Break and closing the console), unless ignored
 * when the process started, run the armed undo and then end the process as
 * they would have. SIGXFSZ is ignored, so that a write past a size limit
 * fails with EFBIG.
 */
void catch_interruptions(void);

/*
 * On Windows, where a program enters through wmain (linked with -municode),
 * main's arguments are already those of the wide command line, split as the
 * C library splits the narrow one, written as UTF-8, and *command_argc and
 * *command_argv become the same arguments each as command_of_text gives it,
 * or NULL where it gives none; elsewhere, and in a program entered through
 * main, all four stay as they are.
 */
void take_arguments(int *argc, char ***argv, int *command_argc, char ***command_argv);

/* The undo's steps, each async-signal-safe: what identifies an open file for them, */
intptr_t undo_handle(FILE *file);
/* cutting that file back to length and giving up its lock, */
void cut_and_unlock(intptr_t handle, int64_t length);
/* and removing the file at a UTF-8 path. */
void remove_named(const char *path);

/*
 * True when argument is this system's own way of asking a program for its
 * usage: "/?" on Windows, where no file can be named "?"; never elsewhere.
 */
bool asks_for_usage(const char *argument);

/*
 * The length bytes of UTF-8 text at text as a menu on this system holds a
 * command, in *command. On Windows that is the ANSI code page, each character
 * as itself and never a look-alike (WC_NO_BEST_FIT_CHARS): false, *command
 * empty, when the code page lacks one (or for bytes that are no UTF-8);
 * elsewhere the bytes as they are.
 */
bool command_of_text(const char *text, size_t length, std::string *command);

/*
 * True when the text of the list open as in, at its first byte, is in the
 * ANSI code page, not UTF-8, as Notepad tells them apart: on Windows a list
 * that begins with the UTF-8 byte order mark or is UTF-8 from its first byte
 * to its last is UTF-8, any other the code page's; one that cannot be read
 * twice (a pipe) is taken as UTF-8. The list is left at its first byte; a
 * read that fails leaves in's error for the list's reader to find. Elsewhere
 * false, nothing read: names and commands are bytes.
 */
bool list_in_code_page(FILE *in);

/*
 * The UTF-8 text that length bytes in the ANSI code page stand for, a byte
 * that the code page lacks as its default character (Windows); elsewhere the
 * bytes as they are.
 */
std::string text_of_code_page(const char *bytes, size_t length);

/*
 * fopen for the modes "rb", "r+b", "wb", "wbx", "w+b", "w+bx" and "a+b". path
 * is UTF-8 on Windows, where the file is opened by its wide name and shared
 * for reading, writing and deleting, so that another program may replace it
 * while it is open; and where a name that opens a device, neither a disk file
 * nor a pipe (AUX, COM1, CON, PRN, with any extension), is refused with
 * EACCES before anything is read or written, but the null device in a mode
 * other than "rb".
 */
FILE *open_path(const char *path, const char *mode);

/*
 * The identity of the file or folder that path names, links followed, as
 * file_identity tells an open file's: same_file and same_open_file compare
 * these. False, with errno, when path names nothing or it cannot be told.
 */
bool path_identity(const char *path, uint64_t *device, uint64_t *number);

/* The path as std::filesystem takes it: on Windows, UTF-8 made wide. */
std::filesystem::path native_path(const char *path);

/*
 * Takes an exclusive lock on every byte of the open file from the first on,
 * however far it grows, waiting while another process holds a lock on any of
 * them. The file must be open for writing.
 */
lock_outcome lock_file(FILE *file);

/*
 * Gives the new file the owner, group and permission bits of the old one,
 * where the system keeps them; false (EPERM) when this user cannot give it
 * that owner and group. On Windows it does nothing.
 */
bool take_owner_and_mode(FILE *new_file, FILE *old_file);

/*
 * Renames the file from to the name to, in the same folder, replacing a file
 * of that name in one step; a link of that name is replaced, not followed.
 */
bool replace_file(const char *from, const char *to);

/* Puts the folder that holds path, its names as renamed, on disk (POSIX; Windows renames through). */
bool sync_folder_of(const char *path);

/*
 * Puts the file on disk before close_folder_file closes it where the system
 * cannot sync a folder's files at once (Windows); elsewhere writes out what
 * the stream buffers.
 */
bool sync_before_batch_close(FILE *file);

/*
 * Writes length bytes of UTF-8 text to standard error, as write_text writes
 * to standard output: on a Windows console as the characters they encode,
 * anywhere else, and when redirected, as the bytes they are.
 */
void write_error_text(const char *text, size_t length);

/* Waits about 50 ms, for another program to let go of a file. */
void pause_briefly(void);

/*
 * Writes length bytes of UTF-8 text to standard output at once (write_text
 * batches them): on a Windows console as the characters they encode, whatever
 * the console's code page; anywhere else, and when redirected, as the bytes
 * they are.
 */
void write_text_now(const char *text, size_t length);

/*
 * From here on a write to a pipe whose reader has gone fails with EPIPE and
 * no longer ends the process by SIGPIPE (POSIX; Windows has no such signal).
 */
void ignore_broken_pipe(void);

/*
 * The name of the file that path names once the symbolic links it ends in
 * are followed, one after another, in *target: path itself when it names no
 * link, and the name a link points at where nothing is. False with errno when
 * a link cannot be read, ELOOP for more links in a row than the system follows.
 */
bool follow_links(const char *path, std::string *target);

/*
 * How many names (hard links) the file that path names has, links followed;
 * 0 when there is none or it cannot be told.
 */
uint64_t name_count(const char *path);

#endif
