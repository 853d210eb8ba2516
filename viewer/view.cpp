#include "view.h"

#include <cinttypes>
#include <cstdint>
#include <string>

#include "frame.h"
#include "menu.h"
#include "platform.h"

/* The menu file and the offset of the next byte to be read from it. */
struct menu_reader {
	FILE *file;
	int64_t offset;
};

[[noreturn]] static void
fail_at(int64_t offset)
{
	char message[64];

	snprintf(message, sizeof message, "Menu Data Error!(Offset %" PRId64 ")", offset);
	fatal_error(message);
}

/* The next byte; the end of the file inside an entry fails at its offset. */
static int
next_byte(menu_reader *reader)
{
	int c = getc(reader->file);

	if (c == EOF) {
		if (ferror(reader->file))
			fatal_error("Input File Read Error!");
		fail_at(reader->offset);
	}
	reader->offset++;
	return c;
}

/* Reads one byte that must be expected. */
static void
expect_byte(menu_reader *reader, int expected)
{
	int64_t offset = reader->offset;

	if (next_byte(reader) != expected)
		fail_at(offset);
}

static void
read_bytes(menu_reader *reader, unsigned char *bytes, size_t count)
{
	size_t n = fread(bytes, 1, count, reader->file);

	if (n < count) {
		if (ferror(reader->file))
			fatal_error("Input File Read Error!");
		fail_at(reader->offset + (int64_t)n);
	}
	reader->offset += (int64_t)count;
}

/*
 * The heading of an entry. Bytes outside printable ASCII, and the backslash,
 * are written as \xHH, so that no byte of a menu file reaches the terminal
 * as a control.
 */
static void
print_heading(long number, int64_t offset, const unsigned char *command, int length)
{
	printf("Entry %ld at offset %" PRId64 ": %d bytes: ", number, offset, length);
	for (int i = 0; i < length; i++) {
		if (command[i] < 0x20 || command[i] > 0x7E || command[i] == '\\')
			printf("\\x%02X", command[i]);
		else
			putchar(command[i]);
	}
	putchar('\n');
}

static bool
dark(const unsigned char *raster, int x, int y)
{
	return (raster[y * RASTER_ROW_SIZE + x / 8] & (0x80 >> (x % 8))) != 0;
}

/* The picture as text: two raster rows to a line, as half blocks. */
static void
print_picture(const unsigned char *raster)
{
	static const char *const cells[4] = { " ", "\u2584", "\u2580", "\u2588" };
	std::string line;

	for (int y = 0; y < PICTURE_HEIGHT; y += 2) {
		line.clear();
		for (int x = 0; x < PICTURE_WIDTH; x++)
			line += cells[dark(raster, x, y) * 2 + dark(raster, x, y + 1)];
		line += '\n';
		write_text(line.data(), line.size());
	}
}

/*
 * Opens folder/entry-NNN.SUFFIX for writing, refusing a path that names the
 * menu file itself.
 */
static FILE *
open_entry_file(const char *folder, long number, const char *suffix, const char *menu_path)
{
	char name[48];

	snprintf(name, sizeof name, "entry-%03ld.%s", number, suffix);
	std::string path = join_path(folder, name);
	if (same_file(menu_path, path.c_str()))
		fatal_error("Same File Error!");
	FILE *file = open_file(path.c_str(), "wb");
	if (file == NULL)
		fatal_error("Output File Open Error!");
	return file;
}

static void
close_entry_file(FILE *file)
{
	if (!close_output(file))
		fatal_error("Output File Write Error!");
}

static void
put_le(unsigned char *bytes, uint32_t value, int size)
{
	for (int i = 0; i < size; i++)
		bytes[i] = (unsigned char)(value >> (8 * i));
}

/*
 * The picture as a 1-bit Windows BMP of 542 bytes: the two headers, a palette
 * of white (index 0) and black (index 1), so that a set raster bit is a black
 * pixel, and the rows bottom-up, each padded from 10 to 12 bytes.
 */
static void
write_bmp(FILE *out, const unsigned char *raster)
{
	enum { HEADERS = 14 + 40 + 2 * 4, STRIDE = 12, FILE_SIZE = HEADERS + STRIDE * PICTURE_HEIGHT };
	unsigned char head[HEADERS] = { 'B', 'M' };
	static const unsigned char padding[STRIDE - RASTER_ROW_SIZE] = {};

	put_le(head + 2, FILE_SIZE, 4);
	put_le(head + 10, HEADERS, 4);
	put_le(head + 14, 40, 4);		/* biSize */
	put_le(head + 18, PICTURE_WIDTH, 4);
	put_le(head + 22, PICTURE_HEIGHT, 4);	/* positive: stored bottom-up */
	put_le(head + 26, 1, 2);		/* biPlanes */
	put_le(head + 28, 1, 2);		/* biBitCount */
	put_le(head + 34, STRIDE * PICTURE_HEIGHT, 4);	/* biSizeImage */
	put_le(head + 46, 2, 4);		/* biClrUsed */
	put_le(head + 54, 0xFFFFFF, 4);		/* index 0: white; index 1 stays black */
	fwrite(head, 1, sizeof head, out);
	for (int r = PICTURE_HEIGHT - 1; r >= 0; r--) {
		fwrite(raster + r * RASTER_ROW_SIZE, 1, RASTER_ROW_SIZE, out);
		fwrite(padding, 1, sizeof padding, out);
	}
}

/*
 * Writes the entry's three files into folder: entry-NNN.pbm and entry-NNN.bmp,
 * its picture, and entry-NNN.g, the entry alone as a menu file.
 */
static void
write_entry_files(const char *folder, const char *menu_path, long number,
    const unsigned char *command, int length, const unsigned char *raster)
{
	static const char pbm_header[] = "P4\n80 40\n";

	/* The raster already is PBM's bit layout. */
	FILE *pbm = open_entry_file(folder, number, "pbm", menu_path);
	fwrite(pbm_header, 1, sizeof pbm_header - 1, pbm);
	fwrite(raster, 1, RASTER_SIZE, pbm);
	close_entry_file(pbm);

	FILE *bmp = open_entry_file(folder, number, "bmp", menu_path);
	write_bmp(bmp, raster);
	close_entry_file(bmp);

	FILE *menu = open_entry_file(folder, number, "g", menu_path);
	write_file_identifier(menu);
	write_command_record(menu, (const char *)command, (size_t)length);
	write_picture_head(menu, PICTURE_WIDTH, PICTURE_HEIGHT);
	fwrite(raster, 1, RASTER_SIZE, menu);
	close_entry_file(menu);
}

int
view_entries(FILE *menu, const char *menu_path, const char *picture_folder)
{
	expect_file_identifier(menu);

	menu_reader reader = { menu, IDENTIFIER_SIZE };
	unsigned char command[MAX_COMMAND_LENGTH];
	unsigned char raster[RASTER_SIZE];
	long entries = 0;

	for (int c; (c = getc(menu)) != EOF;) {
		int64_t entry_offset = reader.offset;
		reader.offset++;
		if (c != 'P')
			fail_at(entry_offset);
		expect_byte(&reader, 0x00);

		int64_t length_offset = reader.offset;
		int length_byte = next_byte(&reader);
		if (length_byte < 1 || length_byte > MAX_COMMAND_LENGTH + 1)
			fail_at(length_offset);
		int length = length_byte - 1;
		for (int i = 0; i < length; i++) {
			int64_t offset = reader.offset;
			command[i] = (unsigned char)next_byte(&reader);
			if (command[i] == 0x00)
				fail_at(offset);
		}
		expect_byte(&reader, 0x00);

		expect_byte(&reader, 'G');
		expect_byte(&reader, PICTURE_WIDTH & 0xFF);
		expect_byte(&reader, PICTURE_WIDTH >> 8);
		expect_byte(&reader, PICTURE_HEIGHT & 0xFF);
		expect_byte(&reader, PICTURE_HEIGHT >> 8);
		read_bytes(&reader, raster, sizeof raster);

		entries++;
		print_heading(entries, entry_offset, command, length);
		print_picture(raster);
		if (picture_folder != NULL)
			write_entry_files(picture_folder, menu_path, entries, command, length, raster);
	}
	if (ferror(menu))
		fatal_error("Input File Read Error!");

	close_file(menu);
	printf("Entries: %ld\n", entries);
	if (fflush(stdout) != 0 || ferror(stdout))
		fatal_error("Output File Write Error!");
	return 0;
}
