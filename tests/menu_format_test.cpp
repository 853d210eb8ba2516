#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
		raster[i] = (char)(i * 7);
	std::string bytes = written([&](FILE *out) {
		write_file_identifier(out);
		write_command_record(out, "abc", 3);
		write_picture_head(out, 80, 40);
		fwrite(raster.data(), 1, raster.size(), out);
	});

	ASSERT_EQ(bytes.size(), 420u);
	const std::string head("\x25\x25\x4D\x4E\x55\x47\x25\x25"
	    "\x50\x00\x04"
	    "\x61\x62\x63\x00"
	    "\x47\x50\x00\x28\x00", 20);
	EXPECT_EQ(bytes.substr(0, 20), head);
	EXPECT_EQ(bytes.substr(20), raster);
}

TEST(MenuFormat, CommandRecordCountsBytesAndStoresThemUnchanged)
{
	struct {
		std::string command;
		std::string record;
	} cases[] = {
		{ "", std::string("P\0\x01\0", 4) },
		{ std::string(127, 'x'), std::string("P\0\x80", 3) + std::string(127, 'x') + std::string(1, '\0') },
		{ "\x82\xA0\xFF\n", std::string("P\0\x05\x82\xA0\xFF\n\0", 8) },
	};
	for (const auto &c : cases) {
		std::string bytes = written([&](FILE *out) {
			write_command_record(out, c.command.data(), c.command.size());
		});
		EXPECT_EQ(bytes, c.record) << "command of " << c.command.size() << " bytes";
	}
}

TEST(MenuFormat, PictureHeadIsLittleEndian)
{
	EXPECT_EQ(written([](FILE *out) { write_picture_head(out, 80, 40); }),
	    std::string("G\x50\x00\x28\x00", 5));
	EXPECT_EQ(written([](FILE *out) { write_picture_head(out, 0x1234, 0xABCD); }),
	    std::string("G\x34\x12\xCD\xAB", 5));
}

TEST(MenuFormat, IdentifierTestIsExact)
{
	auto is_identifier = [](const std::string &bytes) {
		return is_file_identifier(reinterpret_cast<const unsigned char *>(bytes.data()));
	};
	EXPECT_TRUE(is_identifier("%%MNUG%%"));
	EXPECT_FALSE(is_identifier("%%mnug%%"));
	EXPECT_FALSE(is_identifier(std::string("P\0\x04" "abc\0G", 8)));
	for (int i = 0; i < 8; i++) {
		std::string bytes = "%%MNUG%%";
		bytes[i] ^= 0x01;
		EXPECT_FALSE(is_identifier(bytes)) << "byte " << i << " changed";
	}
}
