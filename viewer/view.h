#ifndef PELMORA_VIEW_H
#define PELMORA_VIEW_H

#include <cstdio>

/*
 * Takes the menu file, just opened "rb" through open_file at its first byte,
 * and the folder to write each entry's picture to as a PBM image (NULL for
 * none). Checks the file against the menu layout as it reads it, writes each
 * whole entry to standard output (a heading, then its picture as text) and
 * to its picture file, then the count of entries; closes the menu file and
 * returns 0. A file that breaks the layout fails with "ID Code Data Error!"
 * or "Menu Data Error!(Offset N)", N being the offset of the first byte out
 * of place, or of the end of the file inside an entry; every entry before it
 * has been shown by then.
 */
int view_entries(FILE *menu, const char *picture_folder);

#endif
