#include "view.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame.h"
#include "menu.h"
#include "menu_list.h"
#include "platform.h"

static const char list_name[] = "menu.lst";

/* The first line of every list PM_VIEW writes: a menu.lst that begins otherwise is the user's. */
static const char list_marker[] = "# PM_VIEW menu list: PM_MAKE menu.lst MENU.G rebuilds the menu";

/*
 * A file of the picture folder in the making. It is written under a name of
 * its own beside its name (see begin_replacement) and renamed into place
 * only when whole, so that a file or a link of that name is replaced in one
 * step and never written through; a failure or an interruption removes it.
 */
struct folder_file {
	std::string path;
	std::string temporary;
	FILE *stream; /* open while it is written */
};

/* The list, in the making for the whole run, and the part being written. */
static folder_file list_file, part_file;

/*
 * The text of the entries shown, written to standard output many entries at a
 * time: written one by one, they would cost a write each.
 */
static char shown[1 << 16];
static size_t shown_length;

static void
write_shown(void)
{
	write_text(shown, shown_length);
	shown_length = 0;
}

/* fatal_error for a run that has shown entries: they go out first. */
[[noreturn]] static void
fail(const char *message)
{
	int saved_errno = errno;

	write_shown();
	errno = saved_errno;
	fatal_error(message);
}

[[noreturn]] static void
fail_at(int64_t offset)
{
	char message[64];

	snprintf(message, sizeof message, "Menu Data Error!(Offset %" PRId64 ")", offset);
	fail(message);
}

static void
begin_file(folder_file *file, const char *folder, const char *name, const char *menu_path)
{
	file->path = join_path(folder, name);
	if (same_file(menu_path, file->path.c_str()))
		fail("Same File Error!");
	file->stream = begin_replacement(file->path.c_str(), file->temporary);
	if (file->stream == NULL)
		fail("Output File Open Error!");
}

static void
end_file(folder_file *file)
{
	if (!close_output(file->stream))
		fail("Output File Write Error!");
	if (!finish_replacement(file->temporary.c_str(), file->path.c_str()))
		fail("Output File Open Error!");
}

/* True when the bytes begin with the list marker's line, after a byte order mark if an editor put one. */
static bool
begins_with_marker(const char *bytes, size_t count)
{
	const size_t mark_length = sizeof list_byte_order_mark;
	const size_t marker_length = sizeof list_marker - 1;

	if (count >= mark_length && memcmp(bytes, list_byte_order_mark, mark_length) == 0) {
		bytes += mark_length;
		count -= mark_length;
	}
	if (count < marker_length + 1 || memcmp(bytes, list_marker, marker_length) != 0)
		return false;
	bytes += marker_length;
	count -= marker_length;
	return bytes[0] == '\n' || (count >= 2 && bytes[0] == '\r' && bytes[1] == '\n');
}

/*
 * Refuses a menu.lst in the folder that PM_VIEW did not write, before anything
 * is written, so that a list of the user's own is never lost.
 */
static void
check_list(const char *folder, const char *menu_path)
{
	std::string path = join_path(folder, list_name);
	if (same_file(menu_path, path.c_str()))
		fatal_error("Same File Error!");

	int saved_errno = errno;
	FILE *list = open_file(path.c_str(), "rb");
	if (list == NULL) {
		if (errno != ENOENT)
			fatal_error("Output File Open Error!");
		errno = saved_errno;
		return;
	}
	char head[sizeof list_byte_order_mark + sizeof list_marker + 1];
	size_t count = fread(head, 1, sizeof head, list);
	if (ferror(list))
		fatal_error("Output File Open Error!");
	close_file(list);
	errno = saved_errno;
	if (!begins_with_marker(head, count))
		fatal_error("Output File Open Error!");
}

/*
 * Digits of the part numbers, the same for every part, so that name order is
 * entry order: enough for the most entries a menu of the file's size can
 * hold, and at least 3. A menu whose size cannot be told (a pipe) is taken to
 * be as large as an offset can be.
 */
static int
part_number_width(FILE *menu)
{
	int saved_errno = errno;
	int64_t size = tell_position(menu) >= 0 ? file_length(menu) : -1;

	errno = saved_errno;
	if (size < 0)
		size = INT64_MAX;
	int width = 1;
	for (int64_t most = (size - IDENTIFIER_SIZE) / MIN_ENTRY_SIZE; most >= 10; most /= 10)
		width++;
	return width < 3 ? 3 : width;
}

/* Where the parts go, and what their names are checked against. */
struct parts_folder {
	const char *folder;
	const char *menu_path;
	int width;
};

/* The name of part number's file with suffix: the same width for every part of the menu. */
static std::string
part_name(const parts_folder *parts, int64_t number, const char *suffix)
{
	char name[64];
	int length = snprintf(name, sizeof name, "entry-%0*" PRId64 ".%s", parts->width, number, suffix);

	return std::string(name, (size_t)length);
}

static void
begin_part(const parts_folder *parts, int64_t number, const char *suffix)
{
	begin_file(&part_file, parts->folder, part_name(parts, number, suffix).c_str(), parts->menu_path);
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
	put_le(head + 14, 40, 4); /* biSize */
	put_le(head + 18, PICTURE_WIDTH, 4);
	put_le(head + 22, PICTURE_HEIGHT, 4);	       /* positive: stored bottom-up */
	put_le(head + 26, 1, 2);		       /* biPlanes */
	put_le(head + 28, 1, 2);		       /* biBitCount */
	put_le(head + 34, STRIDE * PICTURE_HEIGHT, 4); /* biSizeImage */
	put_le(head + 46, 2, 4);		       /* biClrUsed */
	put_le(head + 54, 0xFFFFFF, 4);		       /* index 0: white; index 1 stays black */
	fwrite(head, 1, sizeof head, out);
	for (int r = PICTURE_HEIGHT - 1; r >= 0; r--) {
		fwrite(raster + r * RASTER_ROW_SIZE, 1, RASTER_ROW_SIZE, out);
		fwrite(padding, 1, sizeof padding, out);
	}
}

/*
 * Writes the entry's three parts, entry-NNN.pbm and entry-NNN.bmp, its
 * picture, and entry-NNN.g, the entry alone as a menu file, and its line of
 * the list.
 */
static void
write_parts(const parts_folder *parts, int64_t number, const menu_entry_data *entry)
{
	static const char pbm_header[] = "P4\n80 40\n";

	/* The raster already is PBM's bit layout. */
	begin_part(parts, number, "pbm");
	fwrite(pbm_header, 1, sizeof pbm_header - 1, part_file.stream);
	fwrite(entry->raster, 1, RASTER_SIZE, part_file.stream);
	end_file(&part_file);

	begin_part(parts, number, "bmp");
	write_bmp(part_file.stream, entry->raster);
	end_file(&part_file);

	begin_part(parts, number, "g");
	write_file_identifier(part_file.stream);
	write_entry_head(part_file.stream, entry->command, entry->length);
	fwrite(entry->raster, 1, RASTER_SIZE, part_file.stream);
	end_file(&part_file);

	/* The picture alone stands for the empty command. */
	fprintf(list_file.stream, "%s%s%s\n", part_name(parts, number, "bmp").c_str(),
	    entry->length > 0 ? " " : "", escape_command(entry->command, entry->length).c_str());
}

/*
 * The text of four columns of two raster rows, four cells of a space or a
 * half or full block, for each pair of nibbles: the upper row's in the high
 * four bits.
 */
struct cell_run {
	char bytes[12];
	size_t length;
};
static cell_run cell_runs[256];

static void
make_cell_runs(void)
{
	static const char *const cells[4] = { " ", "\u2584", "\u2580", "\u2588" };

	for (int pair = 0; pair < 256; pair++) {
		/* Two rows whose first four pixels are the pair's. */
		unsigned char rows[2 * RASTER_ROW_SIZE] = {};
		rows[0] = (unsigned char)(pair & 0xF0);
		rows[RASTER_ROW_SIZE] = (unsigned char)(pair << 4);
		cell_run *run = &cell_runs[pair];
		run->length = 0;
		for (int x = 0; x < 4; x++) {
			const char *cell = cells[raster_bit(rows, x, 0) * 2 + raster_bit(rows, x, 1)];
			memcpy(run->bytes + run->length, cell, strlen(cell));
			run->length += strlen(cell);
		}
	}
}

/*
 * The most text one entry shows: its heading, with each command byte as
 * \xHH, and 20 lines of 80 cells of up to 3 bytes; and room for a whole
 * cell run copied at the end.
 */
enum {
	HEADING_SIZE = 96 + 4 * MAX_COMMAND_LENGTH,
	ENTRY_TEXT_SIZE =
	    HEADING_SIZE + PICTURE_HEIGHT / 2 * (3 * PICTURE_WIDTH + 1) + sizeof cell_run::bytes,
};

/*
 * Shows the entry: a heading, with bytes outside printable ASCII and the
 * backslash as \xHH, so that no byte of a menu file reaches the terminal as a
 * control, then its picture, two raster rows to a line, each line made
 * whole from the cell runs.
 */
static void
show_entry(int64_t number, int64_t offset, const menu_entry_data *entry)
{
	static const char hex[] = "0123456789ABCDEF";

	if (sizeof shown - shown_length < ENTRY_TEXT_SIZE)
		write_shown();
	char *end = shown + shown_length;
	end += snprintf(end, HEADING_SIZE, "Entry %" PRId64 " at offset %" PRId64 ": %d bytes: ", number,
	    offset, (int)entry->length);

	for (size_t i = 0; i < entry->length; i++) {
		unsigned char c = (unsigned char)entry->command[i];
		if (c < 0x20 || c > 0x7E || c == '\\') {
			*end++ = '\\';
			*end++ = 'x';
			*end++ = hex[c >> 4];
			*end++ = hex[c & 0x0F];
		} else {
			*end++ = (char)c;
		}
	}
	*end++ = '\n';

	for (int y = 0; y < PICTURE_HEIGHT; y += 2) {
		const unsigned char *upper = entry->raster + y * RASTER_ROW_SIZE;
		const unsigned char *lower = upper + RASTER_ROW_SIZE;
		for (int i = 0; i < RASTER_ROW_SIZE; i++) {
			const cell_run *left = &cell_runs[(upper[i] & 0xF0) | lower[i] >> 4];
			const cell_run *right = &cell_runs[(upper[i] << 4 & 0xF0) | (lower[i] & 0x0F)];
			memcpy(end, left->bytes, sizeof left->bytes);
			end += left->length;
			memcpy(end, right->bytes, sizeof right->bytes);
			end += right->length;
		}
		*end++ = '\n';
	}
	shown_length = (size_t)(end - shown);
}

int
view_entries(FILE *menu, const char *menu_path, const char *picture_folder)
{
	if (picture_folder != NULL)
		check_list(picture_folder, menu_path);
	expect_file_identifier(menu);

	const parts_folder parts = { picture_folder, menu_path, part_number_width(menu) };
	if (picture_folder != NULL) {
		begin_file(&list_file, picture_folder, list_name, menu_path);
		fprintf(list_file.stream, "%s\n", list_marker);
	}

	make_cell_runs();
	menu_entry_data entry;
	int64_t offset = IDENTIFIER_SIZE;
	int64_t entries = 0;
	entry_status status;
	for (;;) {
		int64_t entry_offset = offset;
		status = read_menu_entry(menu, &offset, &entry);
		if (status != ENTRY_READ)
			break;
		entries++;
		show_entry(entries, entry_offset, &entry);
		if (picture_folder != NULL)
			write_parts(&parts, entries, &entry);
	}

	/* The list of the entries before a tear is the way back to a damaged menu. */
	if (picture_folder != NULL)
		end_file(&list_file);
	if (status == READ_FAILED)
		fail("Input File Read Error!");
	if (status == MENU_BROKEN)
		fail_at(offset);

	close_file(menu);
	write_shown();
	printf("Entries: %" PRId64 "\n", entries);
	if (fflush(stdout) != 0 || ferror(stdout))
		fatal_error("Output File Write Error!");
	return 0;
}
