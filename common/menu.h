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
#include <cstdint>
#include <cstdio>

enum {
	IDENTIFIER_SIZE = 8,
	MAX_COMMAND_LENGTH = 127,
	PICTURE_WIDTH = 80,
	PICTURE_HEIGHT = 40,
	RASTER_ROW_SIZE = PICTURE_WIDTH / 8,
	RASTER_SIZE = RASTER_ROW_SIZE * PICTURE_HEIGHT,
	/* An entry of the empty command: 4 bytes of command record, 5 of head, the raster. */
	MIN_ENTRY_SIZE = 4 + 5 + RASTER_SIZE,
};

/* Sets the bit of pixel (x, y), y counted from the top, in a raster: a dark pixel. */
void set_raster_bit(unsigned char *raster, int x, int y);

/* True when pixel (x, y) of the raster is dark. */
bool raster_bit(const unsigned char *raster, int x, int y);

/* Writes the 8 identifier bytes at the current position of out. */
void write_file_identifier(FILE *out);

/*
 * Writes one whole entry: the command record of the length bytes at command
 * and the picture record of raster.
 */
void write_menu_entry(FILE *out, const char *command, size_t length, const unsigned char raster[RASTER_SIZE]);

/* True when the 8 bytes equal the identifier exactly, case included. */
bool is_file_identifier(const unsigned char bytes[IDENTIFIER_SIZE]);

/*
 * True when the count bytes, at most 8, are the identifier's first count
 * bytes, as the first bytes of a menu file are however little of it is on disk.
 */
bool begins_file_identifier(const unsigned char *bytes, size_t count);

/*
 * Reads the first 8 bytes of in; true when they are the identifier. A file
 * shorter than that, or one whose read fails, does not begin with it.
 */
bool read_file_identifier(FILE *in);

/*
 * Reads the identifier as read_file_identifier does and returns when it is
 * there; otherwise fails the run, as a failed read when the read failed.
 */
void expect_file_identifier(FILE *in);

/* One entry as read from a menu file. */
struct menu_entry_data {
	size_t length; /* of the command */
	char command[MAX_COMMAND_LENGTH];
	unsigned char raster[RASTER_SIZE];
};

enum entry_status {
	ENTRY_READ,  /* a whole entry */
	MENU_END,    /* the file ends here, after a whole entry or the identifier */
	MENU_BROKEN, /* the byte at *offset breaks the layout, or the file ends there */
	READ_FAILED, /* a read failed for another reason than the file's end */
};

/*
 * Reads the entry that begins at *offset, the offset of in's position. After
 * ENTRY_READ, *offset is that of the byte after the entry; after MENU_BROKEN,
 * that of the first byte out of place. Each byte is read only once, in order.
 */
entry_status read_menu_entry(FILE *in, int64_t *offset, menu_entry_data *entry);

#endif
