#ifndef PELMORA_MAKE_H
#define PELMORA_MAKE_H

#include <cstdio>

#include "frame.h"

/*
 * Takes the output's replacement, just begun, and the menu list, just opened
 * "rb" by list_path. Writes the identifier, then for each entry line of the
 * list its entry, the picture decoded as PNG when it begins with the PNG
 * signature and otherwise as BMP2PM decodes it (a relative name seen from the
 * list's folder, or from the current folder when the list is a pipe or a
 * device); then closes the list and finishes the replacement, which closes
 * the output. Any failure ends the run before the rename; a failure on a
 * line of the list names the list, the line and the picture.
 */
void make_menu(replacement *output, FILE *list, const char *list_path);

#endif
