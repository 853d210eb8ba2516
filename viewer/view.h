#ifndef PELMORA_VIEW_H
#define PELMORA_VIEW_H

#include <cstdio>

/*
 * Takes the menu file, just opened "rb" through open_file at its first byte,
 * the path it was opened by, and the folder to take the entries apart into
 * (NULL for none), which the caller has checked. Checks the file against the
 * menu layout as it reads it, writes each whole entry to standard output (a
 * heading, then its picture as text) and, into the folder, as entry-NNN.pbm
 * and entry-NNN.bmp (its picture) and entry-NNN.g (the entry alone as a menu
 * file), then the count of entries; closes the menu file and returns 0. A
 * file that breaks the layout fails with "ID Code Data Error!" or "Menu Data
 * Error!(Offset N)", N being the offset of the first byte out of place, or of
 * the end of the file inside an entry; every entry before it has been shown
 * by then. An entry file that would be the menu file itself fails with "Same
 * File Error!"; standard output that could not be written fails with "Output
 * File Write Error!" in place of the closing line.
 */
int view_entries(FILE *menu, const char *menu_path, const char *picture_folder);

#endif
