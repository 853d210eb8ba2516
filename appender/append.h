#ifndef PELMORA_APPEND_H
#define PELMORA_APPEND_H

#include <cstdio>

/*
 * Appends every byte of add after its menu identifier to the end of base and
 * closes both; base comes from open_file "a+b", add is open "rb" at its first
 * byte. A lock on the whole of base keeps other runs out meanwhile (where the
 * file system keeps locks), the bytes are put on disk before it is given up,
 * and a failed copy or sync cuts base back to the length it had under that
 * lock. When base_path, by which base was opened, names another file once the
 * lock is held, the entries go to that file (lock_by_name). A failure ends the
 * run through fatal_error.
 */
void append_entries(FILE *base, const char *base_path, FILE *add);

#endif
