#ifndef PELMORA_APPEND_H
#define PELMORA_APPEND_H

#include <cstdio>

/*
 * Takes the base file, just opened "a+b" through open_file by base_path, and
 * the add-file, just opened "rb" at its first byte. Locks the whole base
 * file, waiting for any other run that holds it, and keeps the lock until
 * the base is closed; when base_path names another file by the time the lock
 * is held, that file is opened and locked in its place (lock_by_name). A
 * file system without locks is appended to unlocked, and any other failure to
 * lock fails with "Output File Open Error!". Fails with "ID Code Data Error!"
 * unless the add-file begins with the menu identifier; otherwise appends
 * every byte after the identifier to the end of the base file, closes the
 * add-file and then the base file, and returns 0. A failed write or read
 * during the copy cuts the base file back to the length it had once locked
 * and fails with "Output File Write Error!" or "Input File Read Error!", the
 * exit status being the error number of that write or read.
 */
int append_entries(FILE *base, const char *base_path, FILE *add);

#endif
