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

/* Disarms every undo, once the work is whole. */
void disarm_undos(void);

/*
 * Carries out every armed undo and disarms it. Async-signal-safe, and safe
 * from another thread while the one that arms them is stopped.
 */
void run_undo(void);

#endif
