#ifndef PELMORA_CONVERT_H
#define PELMORA_CONVERT_H

#include <cstdio>

/*
 * BMP2PM's work, once the command string is taken and the picture opened:
 * reads the picture from in, whole and forwards, and closes it; refuses a
 * command of more than 127 bytes and an output_path that names the picture;
 * and only then writes the menu file of one entry, the identifier, the
 * command record of command and the picture record, to output_path, which
 * it replaces whole or writes in place as begin_replacement_or_overwrite
 * says, and puts on disk. Every failure ends the run through fatal_error,
 * a failure before the output is begun leaving no file.
 */
void convert_entry(FILE *in, const char *command, const char *output_path);

#endif
