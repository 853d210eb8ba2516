/*
 * What an interruption, or a failure through the frame, undoes before the run
 * ends: a cut of bytes appended to a file that was there, and files in the
 * making. Programs arm and disarm the undos through frame.h (arm_cut,
 * arm_removal, ...); what only common/ calls is declared here.
 */
#ifndef PELMORA_UNDO_H
#define PELMORA_UNDO_H

#include <cstdint>
#include <cstdio>

/* The slots: one cut, and this many files to remove at once. */
enum { UNDO_REMOVALS = 4 };

/*
 * The bytes a removal's path may take, its 0 byte with them: as many as any
 * path the system opens a file by, so that every file in the making is
 * removed. Linux takes fewer than PATH_MAX (4,096); Windows takes 32,767
 * UTF-16 units (a "\\?\" name), each of at most 3 bytes of UTF-8.
 */
enum { UNDO_PATH_SIZE = 32767 * 3 + 1 };

/* Disarms every undo, once the work is whole. */
void disarm_undos(void);

/*
 * Carries out every armed undo and disarms it. Async-signal-safe, and safe
 * from another thread while the one that arms them is stopped.
 */
void run_undo(void);

#endif
