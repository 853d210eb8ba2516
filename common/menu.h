/*
 * The menu file: the 8-byte identifier "%%MNUG%%", then menu entries back to
 * back with no count, gap or end marker. An entry is a command record
 * ('P', 0x00, L = n + 1, the n command bytes, 0x00) followed by a picture
 * record ('G', width and height as 16-bit little-endian numbers, then 40
 * raster rows of 10 bytes, top row first, pixel x at bit 7 - x % 8 of byte
 * x / 8, a set bit for a dark pixel).
 */
#ifndef PELMORA_MENU_H
#define PELMORA_MENU_H

#include <cstddef>
#include <cstdio>

enum {
	IDENTIFIER_SIZE = 8,
	MAX_COMMAND_LENGTH = 127,
	PICTURE_WIDTH = 80,
	PICTURE_HEIGHT = 40,
	RASTER_ROW_SIZE = PICTURE_WIDTH / 8,
	RASTER_SIZE = RASTER_ROW_SIZE * PICTURE_HEIGHT,
};

/* Writes the 8 identifier bytes at the current position of out. */
void write_file_identifier(FILE *out);

/*
 * Writes the command record for the length bytes at command (0 to
 * MAX_COMMAND_LENGTH of them): 4 + length bytes.
 */
void write_command_record(FILE *out, const char *command, size_t length);

/* Writes 'G', width and height as 16-bit little-endian numbers: 5 bytes. */
void write_picture_head(FILE *out, unsigned width, unsigned height);

/*
 * Writes an entry's command record and its picture record's head for an
 * 80 x 40 picture: 9 + length bytes, which the 400 raster bytes follow.
 */
void write_entry_head(FILE *out, const char *command, size_t length);

/* Sets the bit of pixel x of raster row y (0 for the top row): a dark pixel. */
void set_raster_bit(unsigned char raster[RASTER_SIZE], int x, int y);

/* True when the 8 bytes equal the identifier exactly, case included. */
bool is_file_identifier(const unsigned char bytes[IDENTIFIER_SIZE]);

/*
 * Reads the first 8 bytes of in; true when they are the identifier. A file
 * shorter than that, or one whose read fails, does not begin with it.
 */
bool read_file_identifier(FILE *in);

/*
 * Reads the identifier as read_file_identifier does and returns when it is
 * there; fails with "Input File Read Error!" when the read fails, else with
 * "ID Code Data Error!".
 */
void expect_file_identifier(FILE *in);

#endif
