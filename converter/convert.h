#ifndef PELMORA_CONVERT_H
#define PELMORA_CONVERT_H

#include <cstddef>
#include <cstdio>

/*
 * Takes the output, just created empty through open_file, the input BMP,
 * just opened through open_file at its first byte, and the command string of
 * length bytes (at most 127). Reads the BMP's headers and palette again,
 * writes the menu file identifier, the command record and the picture
 * record's head, then the 40 raster rows, top row first. Closes the input and
 * then the output and returns 0; a failed write, the flush at the close
 * included, fails with "Output File Write Error!" and leaves what was written.
 */
int convert_entry(FILE *out, FILE *in, const char *command, size_t length);

#endif
