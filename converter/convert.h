#ifndef PELMORA_CONVERT_H
#define PELMORA_CONVERT_H

#include <cstddef>
#include <cstdio>

#include "menu.h"

/*
 * Writes the menu file of one entry to the output, just created empty through
 * open_file: the identifier, the command record of the length bytes at
 * command (at most 127) and the picture record of raster; puts it on disk
 * and closes it. A failed write, the flush at the close or the sync included,
 * fails through fatal_error and leaves what was written.
 */
void convert_entry(FILE *out, const unsigned char raster[RASTER_SIZE], const char *command, size_t length);

#endif
