/*
 * What an interruption, or a failure through the frame, undoes before the run
 * ends: a cut of bytes appended to a file that was there, and files in the
 * making. Private to common/: programs reach it through frame.h.
 */
#ifndef PELMORA_UNDO_H
#define PELMORA_UNDO_H

#include <cstdint>
#include <cstdio>

/* The slots: one cut, and this many files to remove at once. */
enum { UNDO_REMOVALS = 4 };

/*
 * Keeps a cut of file, which must be unbuffered so that nothing it still
 * holds lands after the cut, back to length, which also gives up its lock;
 * in place of an earlier cut.
 */
void undo_by_cut(FILE *file, int64_t length);

/* Adds the file at path (UTF-8, at most 4,095 bytes) to those removed. */
void undo_by_removal(const char *path);

/* Takes path off the files removed, once the file is in place. */
void keep_file(const char *path);

/* Keeps nothing, once the work is whole. */
void clear_undo(void);

/*
 * Carries out every kept undo and drops them. Async-signal-safe, and safe
 * from another thread while the one that keeps them is stopped.
 */
void run_undo(void);

#endif
