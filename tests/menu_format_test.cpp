#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "menu.h"
#include "support.h"

/* Bytes that the writers called by write put into a fresh file. */
template <typename Writes>
static std::string
written(Writes write)
{
	FILE *file = tmpfile();
	write(file);
	std::string bytes;
	rewind(file);
	for (int c; (c = getc(file)) != EOF;)
		bytes += (char)c;
	fclose(file);
	return bytes;
}

TEST(MenuFormat, WritersGiveTheExampleFileOfAbc)
{
	std::string raster(400, '\0');
	for (int i = 0; i < 400; i++)
		raster[(size_t)i] = (char)(i * 7);
	std::string bytes = written([&](FILE *out) {
		write_file_identifier(out);
		write_menu_entry(out, "abc", 3, (const unsigned char *)raster.data());
	});

	ASSERT_EQ(bytes.size(), 420u);
	const std::string head("\x25\x25\x4D\x4E\x55\x47\x25\x25"
			       "\x50\x00\x04"
			       "\x61\x62\x63\x00"
			       "\x47\x50\x00\x28\x00",
	    20);
	EXPECT_EQ(bytes.substr(0, 20), head);
	EXPECT_EQ(bytes.substr(20), raster);
}

TEST(MenuFormat, EntryCountsBytesAndStoresThemUnchanged)
{
	const std::string picture_head("G\x50\x00\x28\x00", 5);
	const std::string raster(RASTER_SIZE, '\xA5');
	struct {
		std::string command;
		std::string record;
	} cases[] = { { "", std::string("P\0\x01\0", 4) },
		{ std::string(127, 'x'),
		    std::string("P\0\x80", 3) + std::string(127, 'x') + std::string(1, '\0') },
		{ "\x82\xA0\xFF\n", std::string("P\0\x05\x82\xA0\xFF\n\0", 8) } };
	for (const auto &c : cases) {
		std::string bytes = written([&](FILE *out) {
			write_menu_entry(out, c.command.data(), c.command.size(),
			    (const unsigned char *)raster.data());
		});
		EXPECT_EQ(bytes, c.record + picture_head + raster)
		    << "command of " << c.command.size() << " bytes";
	}
}

TEST(MenuFormat, RasterBitIsSetAndToldAtItsPlace)
{
	struct {
		int x, y;
		size_t byte;
		unsigned char value;
	} cases[] = { { 0, 0, 0, 0x80 }, { 7, 0, 0, 0x01 }, { 8, 0, 1, 0x80 }, { 79, 0, 9, 0x01 },
		{ 0, 1, 10, 0x80 }, { 13, 2, 21, 0x04 }, { 79, 39, 399, 0x01 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
		unsigned char raster[RASTER_SIZE] = {};
		set_raster_bit(raster, c.x, c.y);
		for (size_t i = 0; i < sizeof raster; i++)
			EXPECT_EQ(raster[i], i == c.byte ? c.value : 0) << "byte " << i;
		for (int y = 0; y < PICTURE_HEIGHT; y++)
			for (int x = 0; x < PICTURE_WIDTH; x++)
				ASSERT_EQ(raster_bit(raster, x, y), x == c.x && y == c.y) << x << "," << y;
	}

	/* Setting a bit keeps the others of its byte. */
	unsigned char raster[RASTER_SIZE] = {};
	set_raster_bit(raster, 1, 0);
	set_raster_bit(raster, 6, 0);
	set_raster_bit(raster, 6, 0);
	EXPECT_EQ(raster[0], 0x42);
}

TEST(MenuFormat, IdentifierTestIsExact)
{
	auto is_identifier = [](const std::string &bytes) {
		return is_file_identifier(reinterpret_cast<const unsigned char *>(bytes.data()));
	};
	EXPECT_TRUE(is_identifier("%%MNUG%%"));
	EXPECT_FALSE(is_identifier("%%mnug%%"));
	EXPECT_FALSE(is_identifier(std::string("P\0\x04"
					       "abc\0G",
	    8)));
	for (int i = 0; i < 8; i++) {
		std::string bytes = "%%MNUG%%";
		bytes[(size_t)i] ^= 0x01;
		EXPECT_FALSE(is_identifier(bytes)) << "byte " << i << " changed";
	}
}

/* Every entry of a menu read from in, from just after its identifier; the status that ends them. */
struct read_result {
	std::vector<std::string> entries; /* each as menu_entry gives it */
	std::vector<int64_t> ends;	  /* offset after each, and the stream's position there */
	entry_status status;
	int64_t offset;
};

static read_result
read_entries(FILE *in)
{
	read_result result;
	int64_t offset = IDENTIFIER_SIZE;
	menu_entry_data entry;

	fseek(in, IDENTIFIER_SIZE, SEEK_SET);
	while ((result.status = read_menu_entry(in, &offset, &entry)) == ENTRY_READ) {
		result.entries.push_back(menu_entry(std::string(entry.command, entry.length),
		    std::string((const char *)entry.raster, RASTER_SIZE)));
		result.ends.push_back(offset);
		EXPECT_EQ(ftell(in), offset);
	}
	result.offset = offset;
	fclose(in);
	return result;
}

TEST(MenuFormat, ReaderGivesEachEntryInOrderAndTheEnd)
{
	std::string raster(400, '\0');
	for (int i = 0; i < 400; i++)
		raster[(size_t)i] = (char)(i * 13 + 1);
	const std::vector<std::string> entries = {
		menu_entry("", raster),
		menu_entry(std::string(127, '\xFF'), std::string(400, '\0')),
		menu_entry("G\x50P\x01", raster),
		menu_entry("abc", std::string(400, '\xFF')),
	};
	std::string menu = "%%MNUG%%";
	std::vector<int64_t> ends;
	for (const std::string &entry : entries) {
		menu += entry;
		ends.push_back((int64_t)menu.size());
	}

	read_result result = read_entries(memory_stream(menu));
	EXPECT_EQ(result.status, MENU_END);
	EXPECT_EQ(result.entries, entries);
	EXPECT_EQ(result.ends, ends);
	EXPECT_EQ(result.offset, (int64_t)menu.size());

	std::string bare = "%%MNUG%%";
	EXPECT_EQ(read_entries(memory_stream(bare)).status, MENU_END);
}

/*
 * A menu cut anywhere inside its second entry is broken at the cut; one whose
 * reads fail there fails instead, unless a byte before the cut already broke
 * the layout.
 */
TEST(MenuFormat, ReaderNamesTheCutOfAMenuEndedOrFailedInsideAnEntry)
{
	const std::string first = menu_entry("xy", std::string(400, '\x55'));
	const std::string menu = "%%MNUG%%" + first + menu_entry("abc", std::string(400, '\0'));
	const size_t second = 8 + first.size();
	for (size_t cut = second + 1; cut < menu.size(); cut++) {
		SCOPED_TRACE("cut at " + std::to_string(cut));
		std::string bytes = menu.substr(0, cut);
		read_result ended = read_entries(memory_stream(bytes));
		ASSERT_EQ(ended.entries.size(), 1u);
		EXPECT_EQ(ended.status, MENU_BROKEN);
		EXPECT_EQ(ended.offset, (int64_t)cut);
		if (on_posix && (cut < second + 20 || cut % 50 == 0)) {
			EXPECT_EQ(read_entries(test_stream(bytes, EIO, true)).status, READ_FAILED);
		}
	}
	if (on_posix) {
		EXPECT_EQ(read_entries(test_stream(menu.substr(0, second), EIO, true)).status, READ_FAILED);
		std::string torn = menu.substr(0, second) + "Px";
		read_result broken = read_entries(test_stream(torn, EIO, true));
		EXPECT_EQ(broken.status, MENU_BROKEN);
		EXPECT_EQ(broken.offset, (int64_t)second + 1);
	}
}
