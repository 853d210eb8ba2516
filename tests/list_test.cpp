#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "menu_list.h"
#include "support.h"

/* One entry line as read: its line number, picture name and command. */
struct read_entry {
	long line;
	std::string picture;
	std::string command;
	bool operator==(const read_entry &other) const
	{
		return line == other.line && picture == other.picture && command == other.command;
	}
};

static std::ostream &
operator<<(std::ostream &out, const read_entry &entry)
{
	return out << entry.line << ": [" << entry.picture << "] [" << testing::PrintToString(entry.command)
		   << "]";
}

/*
 * What reading the whole list gives: its entries, then the outcome that ended
 * it, why when it was a refusal (MESSAGE_COUNT for none), and on which line.
 */
struct read_list {
	std::vector<read_entry> entries;
	list_outcome end;
	message why;
	long end_line;
};

static read_list
read_all(std::string text)
{
	FILE *in = memory_stream(text);
	list_reader reader;
	list_entry entry;
	read_list result;

	start_list(&reader, in);
	while ((result.end = read_list_entry(&reader, &entry)) == LIST_ENTRY)
		result.entries.push_back(
		    { reader.line, entry.picture, std::string(entry.command, entry.length) });
	result.why = result.end == LIST_REFUSED ? reader.refusal : MESSAGE_COUNT;
	result.end_line = reader.line;
	fclose(in);
	return result;
}

TEST(MenuList, LinesAreTakenApartIntoPictureAndCommand)
{
	const std::string bom = "\xEF\xBB\xBF";
	struct {
		const char *what;
		std::string text;
		std::vector<read_entry> entries;
	} cases[] = {
		{ "empty", "", {} },
		{ "comments and blank lines only", "# a menu\n\n   \t\n  # indented\n#", {} },
		{ "one entry, no final line end", "home.bmp HOME", { { 1, "home.bmp", "HOME" } } },
		{ "lines counted past comments and blanks", "# top\n\na.bmp A\n\t# x\n \nb.bmp B\n",
		    { { 3, "a.bmp", "A" }, { 6, "b.bmp", "B" } } },
		{ "CR LF line ends", "# c\r\na.bmp A B\r\n\r\nb.bmp\r\n",
		    { { 2, "a.bmp", "A B" }, { 4, "b.bmp", "" } } },
		{ "byte order mark", bom + "a.bmp A\n", { { 1, "a.bmp", "A" } } },
		{ "byte order mark before a comment", bom + "# c\na.bmp A", { { 2, "a.bmp", "A" } } },
		/* Bytes that are no UTF-8: on Windows a list in the ANSI code page. */
		{ "a mark's first bytes alone are the name's",
		    "\xEF\xBB"
		    "a.bmp A",
		    { { 1,
			on_posix ? "\xEF\xBB"
				   "a.bmp" :
				   "\u00EF\u00BBa.bmp",
			"A" } } },
		{ "mark later in the list is no mark", "a.bmp A\n" + bom + "b.bmp B",
		    { { 1, "a.bmp", "A" }, { 2, bom + "b.bmp", "B" } } },
		{ "blanks before the picture and a run of tabs and spaces after it",
		    "  \ta.bmp \t \tRUN  IT  \n", { { 1, "a.bmp", "RUN  IT  " } } },
		{ "picture alone, with blanks after it", "a.bmp\nb.bmp \t \nc.bmp",
		    { { 1, "a.bmp", "" }, { 2, "b.bmp", "" }, { 3, "c.bmp", "" } } },
		{ "quoted names with blanks", "\"my pictures/a b.bmp\" A\n\"c\td.bmp\"\t\"Q\"\n\"e.bmp\"",
		    { { 1, "my pictures/a b.bmp", "A" }, { 2, "c\td.bmp", "\"Q\"" }, { 3, "e.bmp", "" } } },
		{ "a quoted name of one character", "\"x\" HOME\n", { { 1, "x", "HOME" } } },
		{ "quotes and # inside a plain name and a command", "a\"b.bmp #1 \"x\"\n",
		    { { 1, "a\"b.bmp", "#1 \"x\"" } } },
		{ "backslashes in names and commands", "C:\\PICS\\A.BMP C:\\APPS\\EDIT.EXE \\\\ \\\n",
		    { { 1, "C:\\PICS\\A.BMP", "C:\\APPS\\EDIT.EXE \\\\ \\" } } },
		{ "escapes", "a.bmp \\x41\\x7e\\x7E\\x20\\x5c\\x0D\\x0a\n",
		    { { 1, "a.bmp", "A~~ \\\r\n" } } },
		{ "backslashes that start no escape", "a.bmp \\X41 \\x4 \\xg1 \\x4g \\x\n",
		    { { 1, "a.bmp", "\\X41 \\x4 \\xg1 \\x4g \\x" } } },
		{ "an escape cut by the line end", "a.bmp \\x4\r\nb.bmp \\x",
		    { { 1, "a.bmp", "\\x4" }, { 2, "b.bmp", "\\x" } } },
		{ "lone CR line ends", "# c\ra.bmp HOME\r\rb.bmp SAVE\r\"c d.bmp\"\rc.bmp\r\nd.bmp D\r",
		    { { 2, "a.bmp", "HOME" }, { 4, "b.bmp", "SAVE" }, { 5, "c d.bmp", "" },
			{ 6, "c.bmp", "" }, { 7, "d.bmp", "D" } } },
		{ "a CR by its escape stays in the command", "a.bmp A\\x0DB\n", { { 1, "a.bmp", "A\rB" } } },
		{ "a leading space by its escape", "a.bmp \\x20 A\n", { { 1, "a.bmp", "  A" } } },
		{ "bytes that are no UTF-8 after an escape", "home.bmp \\x41B\xE9\n",
		    { { 1, "home.bmp", "AB\xE9" } } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		read_list result = read_all(c.text);
		EXPECT_EQ(result.end, LIST_END);
		EXPECT_EQ(result.entries, c.entries);
	}
}

TEST(MenuList, EscapesGiveEveryByteButZero)
{
	std::string text;
	std::vector<read_entry> expected;
	char escape[8];
	for (int byte = 1; byte <= 255; byte++) {
		snprintf(escape, sizeof escape, byte % 2 ? "\\x%02x" : "\\x%02X", byte);
		text += "p.bmp A" + std::string(escape) + "Z\n";
		expected.push_back({ byte, "p.bmp", std::string("A") + (char)byte + "Z" });
	}
	EXPECT_EQ(read_all(text).entries, expected);
}

TEST(MenuList, CommandsHoldAtMost127Bytes)
{
	std::string escaped;
	for (int i = 0; i < 127; i++)
		escaped += "\\xFF";
	read_list longest = read_all("a.bmp " + std::string(127, 'c') + "\nb.bmp " + escaped + "\n");
	EXPECT_EQ(longest.end, LIST_END);
	ASSERT_EQ(longest.entries.size(), 2u);
	EXPECT_EQ(longest.entries[0].command, std::string(127, 'c'));
	EXPECT_EQ(longest.entries[1].command, std::string(127, '\xFF'));

	for (const std::string &over : { std::string(128, 'c'), escaped + "\\x41", std::string(5000, 'c') }) {
		read_list result = read_all("a.bmp A\n\nb.bmp " + over + "\n");
		EXPECT_EQ(result.why, MSG_COMMAND_LENGTH);
		EXPECT_EQ(result.end_line, 3);
	}
}

/*
 * A command of UTF-8 text is stored as the system's menus hold a command: on
 * Windows in the ANSI code page (1252 under Wine as the tests run), the bytes
 * of the same command typed there; elsewhere, and for bytes that are no
 * UTF-8, byte for byte. \xHH is the byte HH everywhere.
 */
TEST(MenuList, TextCommandsAreStoredAsTheSystemsMenusHoldThem)
{
	struct {
		const char *what;
		std::string written, windows, posix;
	} cases[] = { { "a letter of the code page", "CAF\u00C9", "CAF\xC9", "CAF\xC3\x89" },
		{ "escapes, kept exact", "CAF\\xC3\\x89", "CAF\xC3\x89", "CAF\xC3\x89" },
		{ "text between escapes", "\u00C9\\x41\u20AC\\xC9", "\xC9\x41\x80\xC9",
		    "\xC3\x89\x41\xE2\x82\xAC\xC9" },
		{ "backslashes that start no escape", "C:\\CAF\u00C9\\x4", "C:\\CAF\xC9\\x4",
		    "C:\\CAF\xC3\x89\\x4" },
		{ "bytes of the code page, no UTF-8", "CAF\xC9 \xE9", "CAF\xC9 \xE9", "CAF\xC9 \xE9" },
		{ "a surrogate in three bytes, no UTF-8", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80" } };
	for (const auto &c : cases) {
		for (const std::string &mark : { std::string(), std::string(list_byte_order_mark, 3) }) {
			SCOPED_TRACE(std::string(c.what) + (mark.empty() ? "" : ", after a byte order mark"));
			read_list result = read_all(mark + "a.bmp " + c.written + "\r\n");
			EXPECT_EQ(result.end, LIST_END);
			EXPECT_EQ(result.entries,
			    std::vector<read_entry>({ { 1, "a.bmp", on_posix ? c.posix : c.windows } }));
		}
	}

	/* A character that the code page lacks, never a look-alike of it. */
	const std::string refused[] = { "\u03A9MEGA", "\u03A9MEGA \u221E", "caf\u00E9 \U0001F600" };
	for (const std::string &written : refused) {
		SCOPED_TRACE(written);
		read_list result = read_all("a.bmp A\n\nb.bmp " + written + "\n");
		if (on_posix) {
			EXPECT_EQ(result.end, LIST_END);
			EXPECT_EQ(result.entries,
			    std::vector<read_entry>({ { 1, "a.bmp", "A" }, { 3, "b.bmp", written } }));
			continue;
		}
		EXPECT_EQ(result.why, MSG_COMMAND_CODE);
		EXPECT_EQ(result.end_line, 3);
		EXPECT_EQ(result.entries, std::vector<read_entry>({ { 1, "a.bmp", "A" } }));
	}

	/* The 127 bytes are those stored: 127 letters of two bytes of UTF-8 each are 127 in the code page. */
	std::string letters;
	for (int i = 0; i < 127; i++)
		letters += "\u00C9";
	read_list longest = read_all("a.bmp " + letters + "\nb.bmp " + letters + "\u00C9\n");
	if (on_posix) {
		EXPECT_EQ(longest.why, MSG_COMMAND_LENGTH);
		EXPECT_EQ(longest.end_line, 1);
	} else {
		EXPECT_EQ(longest.why, MSG_COMMAND_LENGTH);
		EXPECT_EQ(longest.end_line, 2);
		EXPECT_EQ(longest.entries,
		    std::vector<read_entry>({ { 1, "a.bmp", std::string(127, '\xC9') } }));
	}
}

/*
 * Whether a list's text is UTF-8 or the ANSI code page is decided once, for
 * the whole list, as Notepad decides it: UTF-8 after a byte order mark or
 * when every byte of the list is UTF-8, the code page's otherwise. In a list
 * of the code page (1252 under Wine as the tests run) commands are their
 * bytes and names are opened as the characters they stand for. Elsewhere
 * names and commands are bytes.
 */
TEST(MenuList, ListTextIsDecidedOnceForTheWholeList)
{
	const std::string bom(list_byte_order_mark, 3);
	struct {
		const char *what;
		std::string text;
		std::vector<read_entry> windows, posix;
	} cases[] = {
		{ "a later byte that is no UTF-8 makes every line the code page's",
		    "a.bmp CAF\u00C9\r\nb.bmp CAF\xC9\r\n",
		    { { 1, "a.bmp", "CAF\xC3\x89" }, { 2, "b.bmp", "CAF\xC9" } },
		    { { 1, "a.bmp", "CAF\xC3\x89" }, { 2, "b.bmp", "CAF\xC9" } } },
		{ "a byte order mark makes it UTF-8, whatever follows",
		    bom + "a.bmp CAF\u00C9\r\nb.bmp CAF\xC9\r\n",
		    { { 1, "a.bmp", "CAF\xC9" }, { 2, "b.bmp", "CAF\xC9" } },
		    { { 1, "a.bmp", "CAF\xC3\x89" }, { 2, "b.bmp", "CAF\xC9" } } },
		{ "names of the code page, plain and quoted, and an escape",
		    "caf\xE9.bmp A\\xC9\n\"na\xEFve \x80.bmp\" B\n",
		    { { 1, "caf\u00E9.bmp", "A\xC9" }, { 2, "na\u00EFve \u20AC.bmp", "B" } },
		    { { 1, "caf\xE9.bmp", "A\xC9" }, { 2, "na\xEFve \x80.bmp", "B" } } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		read_list result = read_all(c.text);
		EXPECT_EQ(result.end, LIST_END);
		EXPECT_EQ(result.entries, on_posix ? c.posix : c.windows);
	}

	/* The longest name counts the bytes of its UTF-8: twice as many for 0xE9 as in the code page. */
	read_list longest = read_all(std::string(MAX_PICTURE_NAME / 2 + 1, '\xE9') + " A\n");
	EXPECT_EQ(longest.why, on_posix ? MESSAGE_COUNT : MSG_LIST_NAME_TOO_LONG);
}

TEST(MenuList, MalformedLinesAreNamedByTheirNumberAndWhy)
{
	const std::string longest_name(MAX_PICTURE_NAME, 'n');
	struct {
		const char *what;
		std::string line;
		message why;
	} cases[] = {
		{ "unclosed quote", "\"a.bmp A", MSG_LIST_UNCLOSED_QUOTE },
		{ "quote closed on a later line", "\"a.bmp\n\" A", MSG_LIST_UNCLOSED_QUOTE },
		{ "quote closed after a lone CR", "\"a.bmp\r\" A", MSG_LIST_UNCLOSED_QUOTE },
		{ "empty quoted name", "\"\" A", MSG_LIST_EMPTY_QUOTED_NAME },
		{ "quoted name followed by more than a blank", "\"a.bmp\"A",
		    MSG_LIST_QUOTE_NOT_FOLLOWED_BY_BLANK },
		{ "escape of byte 0", "a.bmp A\\x00B", MSG_LIST_ZERO_BYTE },
		{ "byte 0 in the command", std::string("a.bmp A\0B", 9), MSG_LIST_ZERO_BYTE },
		{ "byte 0 in the name", std::string("a\0.bmp A", 8), MSG_LIST_ZERO_BYTE },
		{ "byte 0 in a quoted name", std::string("\"a\0\" A", 6), MSG_LIST_ZERO_BYTE },
		{ "name over the longest", longest_name + "n A", MSG_LIST_NAME_TOO_LONG },
		{ "quoted name over the longest", "\"" + longest_name + "n\" A", MSG_LIST_NAME_TOO_LONG },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		read_list result = read_all("# list\r\ngood.bmp G\r\n\r\n" + c.line + "\r\nlater.bmp L\r\n");
		EXPECT_EQ(result.why, c.why);
		EXPECT_EQ(result.end_line, 4);
		EXPECT_EQ(result.entries, std::vector<read_entry>({ { 2, "good.bmp", "G" } }));
	}
	read_list longest = read_all(longest_name + " A");
	ASSERT_EQ(longest.entries.size(), 1u);
	EXPECT_EQ(longest.entries[0].picture, longest_name);
}

TEST(MenuList, UTF16ListIsToldBeforeAnyEntry)
{
	/* "a.bmp A" and a line end in UTF-16, each way round, with and without a byte order mark. */
	using namespace std::string_literals;
	const std::string little = "a\0.\0b\0m\0p\0 \0A\0\r\0\n\0"s;
	const std::string big = std::string(1, '\0') + little.substr(0, little.size() - 1);
	/* And without a mark, beginning with y diaeresis or thorn (FF 00, FE 00); a 0 in a first comment. */
	for (const std::string &text : std::vector<std::string>{ "\xFF\xFE" + little, "\xFE\xFF" + big,
		 little, big, "#\0 \0c\0\n\0"s + little, "\xFF\xFE", "\xFF\0"s + little, "\xFE\0"s + little,
		 "\xFF\0"s, "# c\0\na.bmp A\n"s,
		 /* A mark and a name of CJK characters, whose bytes hold no 0. */
		 "\xFE\xFF\x6F\x22\x5B\x57", "\xFF\xFE\x22\x6F\x57\x5B" }) {
		SCOPED_TRACE(testing::PrintToString(text));
		read_list result = read_all(text);
		EXPECT_EQ(result.why, MSG_LIST_UTF16);
		EXPECT_TRUE(result.entries.empty());
	}

	/* A byte that only begins a mark, and a 0 byte past the first line end, however read: no UTF-16. */
	struct {
		const char *what;
		std::string text;
		std::vector<read_entry> entries;
		message why; /* MESSAGE_COUNT for the list's end */
		long end_line;
	} later[] = {
		{ "a byte that only begins a mark", "\xFF.bmp A\n",
		    { { 1, on_posix ? "\xFF.bmp" : "\u00FF.bmp", "A" } }, MESSAGE_COUNT, 1 },
		{ "a name that begins FD FC", "\xFD\xFC.bmp A\n",
		    { { 1, on_posix ? "\xFD\xFC.bmp" : "\u00FD\u00FC.bmp", "A" } }, MESSAGE_COUNT, 1 },
		{ "a 0 byte in line 2", "a.bmp A\nb.bmp B\0\n"s, { { 1, "a.bmp", "A" } }, MSG_LIST_ZERO_BYTE,
		    2 },
		{ "a 0 byte that begins line 2", "\n\0"s, {}, MSG_LIST_ZERO_BYTE, 2 },
		{ "a 0 byte after a lone CR", "a.bmp A\r\0\n"s, { { 1, "a.bmp", "A" } }, MSG_LIST_ZERO_BYTE,
		    2 },
		{ "a 0 byte after CR LF", "a.bmp A\r\n\0"s, { { 1, "a.bmp", "A" } }, MSG_LIST_ZERO_BYTE, 2 },
		{ "a 0 byte after a name's CR", "a.bmp\r\0"s, { { 1, "a.bmp", "" } }, MSG_LIST_ZERO_BYTE, 2 },
		{ "a 0 byte in a later comment, skipped with it", "a.bmp A\n# c\0\nb.bmp B"s,
		    { { 1, "a.bmp", "A" }, { 3, "b.bmp", "B" } }, MESSAGE_COUNT, 3 },
	};
	for (const auto &c : later) {
		SCOPED_TRACE(c.what);
		read_list result = read_all(c.text);
		EXPECT_EQ(result.why, c.why);
		EXPECT_EQ(result.end_line, c.end_line);
		EXPECT_EQ(result.entries, c.entries);
	}
}

TEST(MenuList, FailedReadIsToldFromTheEnd)
{
	SKIP_WITHOUT_POSIX("A stream that fails to read (fopencookie)");
	for (const std::string &text :
	    { std::string(""), std::string("a.bmp A\nb.bm"), std::string("a.bmp A\n") }) {
		FILE *in = test_stream(text, EIO, false);
		list_reader reader;
		list_entry entry;
		start_list(&reader, in);
		list_outcome outcome;
		while ((outcome = read_list_entry(&reader, &entry)) == LIST_ENTRY)
			;
		EXPECT_EQ(outcome, LIST_REFUSED) << text;
		EXPECT_EQ(reader.refusal, MSG_INPUT_FILE_READ) << text;
		EXPECT_EQ(errno, EIO);
		fclose(in);
	}
}

/*
 * A long list, its CR LF line ends at every offset from the start over nine
 * lists: read whole, and read from a stream that fails after it, whose
 * failure is told only after every entry, errno untouched until then.
 */
TEST(MenuList, LongListIsReadWholeAndItsFailureAfterItsLastEntry)
{
	for (int shift = 0; shift < 9; shift++) {
		SCOPED_TRACE(shift);
		std::string text = "#" + std::string((size_t)shift, 'x') + "\n";
		for (int i = 0; i < 3000; i++)
			text += "a.bmp A\r\n";
		read_list whole = read_all(text);
		EXPECT_EQ(whole.end, LIST_END);
		ASSERT_EQ(whole.entries.size(), 3000u);
		EXPECT_EQ(whole.entries.back(), (read_entry{ 3001, "a.bmp", "A" }));

		if (!on_posix)
			continue;
		FILE *in = test_stream(text, EIO, false);
		list_reader reader;
		list_entry entry;
		errno = 0;
		start_list(&reader, in);
		size_t entries = 0;
		list_outcome outcome;
		while ((outcome = read_list_entry(&reader, &entry)) == LIST_ENTRY) {
			entries++;
			ASSERT_EQ(errno, 0) << entries;
		}
		EXPECT_EQ(entries, 3000u);
		EXPECT_EQ(outcome, LIST_REFUSED);
		EXPECT_EQ(reader.refusal, MSG_INPUT_FILE_READ);
		EXPECT_EQ(reader.refusal_status, EIO);
		fclose(in);
	}
}

/* The command that the reader finds in the line of a picture and the escaped command. */
static std::string
read_back(const std::string &command)
{
	read_list result = read_all("entry-001.bmp " + escape_command(command.data(), command.size()) + "\n");
	EXPECT_EQ(result.end, LIST_END);
	return result.entries.size() == 1 ? result.entries[0].command : "(not one entry)";
}

TEST(MenuList, CommandIsEscapedWhereTheReaderWouldTakeItOtherwiseAndNowhereElse)
{
	struct {
		std::string command, text;
	} cases[] = { { "", "" }, { "HOME", "HOME" }, { "C:\\APPS\\EDIT.EXE /X", "C:\\APPS\\EDIT.EXE /X" },
		{ "a  b # \"c\"", "a  b # \"c\"" }, { " ", "\\x20" }, { "  lead", "\\x20 lead" },
		{ "trail  ", "trail \\x20" }, { "\tTAB\r\n", "\\x09TAB\\x0D\\x0A" },
		{ "\x01\x1F\x7F\x80\xE9\xFF", "\\x01\\x1F\\x7F\\x80\\xE9\\xFF" },
		{ "\\x41 \\xfF", "\\x5Cx41 \\x5CxfF" },
		{ "\\x4 \\xG1 \\X41 \\\\x", "\\x4 \\xG1 \\X41 \\\\x" }, { "\\x4", "\\x4" },
		{ "\\\\x41", "\\\\x5Cx41" }, { "\\x4\x01", "\\x4\\x01" },
		/* The last printable bytes. */
		{ "A~B", "A~B" }, { "A}B", "A}B" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(escape_command(c.command.data(), c.command.size()), c.text);
		EXPECT_EQ(read_back(c.command), c.command);
	}
}

TEST(MenuList, EscapedCommandsReadBackAsThemselves)
{
	/* Mostly the bytes that escapes are made of, and every byte 1 to 255 besides. */
	const std::string tricky = " \\x0123456789abcdefABCDEF\t";
	uint32_t seed = 2026;
	auto next = [&seed]() { return (seed = seed * 1103515245 + 12345) >> 16; };
	std::vector<std::string> commands = { std::string(127, ' '), std::string(127, '\\') };
	for (int c = 1; c < 256; c++)
		commands.push_back(std::string(1, (char)c) + "\\x" + (char)c + "0");
	for (int i = 0; i < 5000; i++) {
		std::string command;
		for (size_t length = next() % 128; command.size() < length;)
			command += next() % 4 ? tricky[next() % tricky.size()] : (char)(next() % 255 + 1);
		commands.push_back(command);
	}
	for (const std::string &command : commands) {
		const std::string text = escape_command(command.data(), command.size());
		ASSERT_EQ(read_back(command), command) << text;
		for (char c : text)
			ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << text;
		if (!text.empty()) {
			ASSERT_NE(text.front(), ' ') << text;
			ASSERT_NE(text.back(), ' ') << text;
		}
	}
}
