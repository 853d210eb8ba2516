/*
 * What differs between POSIX systems and Windows, behind routines named for
 * what they do: readying the process, opening files by name, 64-bit file
 * lengths and positions, cutting and locking an open file, what an
 * interruption undoes, telling a folder, joining a path, putting a file in
 * another's place with its permissions, waiting a moment and writing text to
 * a console.
 * platform_posix.cpp and platform_windows.cpp hold the two sides; nothing
 * else tests which system it is built for.
 *
 * errno: a routine that fails returns its failure value with errno set to
 * the cause; one that succeeds leaves errno as it found it. lock_file's
 * LOCKS_UNSUPPORTED counts as success. The one exception is unlock_file,
 * which reports nothing and may leave errno changed.
 */
#ifndef PELMORA_PLATFORM_H
#define PELMORA_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

/*
 * Readies the process before anything else runs. Descriptors 0, 1 and 2 that
 * are closed are opened on the null device, so that no file opened later
 * becomes a standard stream; a process that cannot have them ends at once,
 * with the error number. SIGXFSZ is ignored, so that a write past a size
 * limit fails with EFBIG. SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE, unless
 * ignored when the process started, and on Windows Ctrl-C, Ctrl-Break and closing the console
 * run the kept undo and then end the process as they would have. On Windows,
 * where a program enters through wmain (linked with -municode), main's
 * arguments are already those of the wide command line, split as the C
 * library splits the narrow one, written as UTF-8, and *command_argc and
 * *command_argv become the same arguments each as command_of_text gives it, or
 * NULL where it gives none; elsewhere, and in a program entered through main,
 * all four stay as they are.
 */
void start_process(int *argc, char ***argv, int *command_argc, char ***command_argv);

/* The line end of a text file of the user's on this system: "\r\n" on Windows, "\n" elsewhere. */
extern const char text_line_end[];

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
 * elsewhere the bytes as they are. errno is left as it was.
 */
bool command_of_text(const char *text, size_t length, std::string *command);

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

/* The path as std::filesystem takes it: on Windows, UTF-8 made wide. */
std::filesystem::path native_path(const char *path);

/* Length in bytes of the open file, or -1 when it cannot be told. */
int64_t file_length(FILE *file);

/* The stream's position as a 64-bit offset, or -1. */
int64_t tell_position(FILE *file);

enum lock_outcome {
	FILE_LOCKED,	   /* held until the file is closed */
	LOCKS_UNSUPPORTED, /* the file system keeps no locks: nothing is held */
	LOCK_FAILED,	   /* errno says why */
};

/*
 * Takes an exclusive lock on every byte of the open file from the first on,
 * however far it grows, waiting while another process holds a lock on any of
 * them. The file must be open for writing.
 */
lock_outcome lock_file(FILE *file);

/*
 * Gives up the lock that lock_file took, before the file is closed (Windows
 * may otherwise hold it a while after the close).
 */
void unlock_file(FILE *file);

/*
 * Makes every byte written to the open file so far reach the disk, after
 * writing out what the stream still buffers; false when a write or the sync
 * fails.
 */
bool sync_file(FILE *file);

/*
 * True when path names the very file that is open as file (the same device
 * and file number, or volume and file index); false when it names another
 * file or none. errno is left as it was.
 */
bool same_open_file(FILE *file, const char *path);

/*
 * True when path names something that exists and is neither a plain file nor
 * a folder: a device, a pipe or a socket. errno is left as it was.
 */
bool is_special_file(const char *path);

/* name as it is seen from the folder that holds the file path, by this system's rules (see path_rules.h). */
std::string path_beside(const char *path, const char *name);

/* How many undos are kept at once: a cut and the files in the making. */
enum { UNDO_SLOTS = 5 };

/*
 * Keeps in slot (0 to UNDO_SLOTS - 1) an undo that an interruption, or a
 * failure through the frame, carries out, in place of what the slot held:
 * with file, cutting it back to length and giving up its lock (file must be
 * unbuffered, so that nothing it still holds lands after the cut); else with
 * path, removing that file (path is copied, at most 4095 bytes); with
 * neither, nothing.
 */
void keep_undo(int slot, FILE *file, int64_t length, const char *path);

/*
 * Carries out every kept undo and drops them. Async-signal-safe; errno is
 * left as it was.
 */
void run_undo(void);

/* True when path names a folder that can be opened; else false (ENOENT, ENOTDIR). */
bool is_folder(const char *path);

/* The path of name inside folder, as this system joins them (see path_rules.h). */
std::string join_path(const char *folder, const char *name);

/*
 * Renames the file from to the name to, in the same folder, replacing a file
 * of that name in one step; a link of that name is replaced, not followed.
 */
bool replace_file(const char *from, const char *to);

/*
 * Gives the file at to the permission bits (read, write and run, for owner,
 * group and others) of the file at from, as seen through a link, where the
 * system keeps them and both files are there; on Windows it does nothing.
 * errno is left as it was.
 */
void copy_permissions(const char *from, const char *to);

/* Waits about 50 ms, for another program to let go of a file. errno is left as it was. */
void pause_briefly(void);

/*
 * From here on a write to a pipe whose reader has gone fails with EPIPE and
 * no longer ends the process by SIGPIPE (POSIX; Windows has no such signal).
 */
void ignore_broken_pipe(void);

/*
 * Writes length bytes of UTF-8 text to standard output. On a Windows console
 * they are written as the characters they encode, whatever the console's
 * code page; anywhere else, and when redirected, as the bytes they are.
 */
void write_text(const char *text, size_t length);

#endif
