#ifndef PELMORA_VIEW_H
#define PELMORA_VIEW_H

#include <cstdio>

/*
 * Takes the menu file, just opened "rb" through open_file, and the folder to
 * take it apart into (NULL for none), which must be missing or empty. Shows
 * each entry on standard output as it checks the file against the menu
 * layout and, with a folder, writes each entry's parts there and then its
 * line of the menu list, and puts them on disk; closes the menu file and
 * returns, or fails with every entry before the failure shown and every
 * whole part, named by the list, kept.
 */
void view_entries(FILE *menu, const char *picture_folder);

#endif
