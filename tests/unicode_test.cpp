/* UTF-8 and UTF-16, as Windows names and list commands take them; run on every system. */
#include <gtest/gtest.h>

#include <string>

#include "unicode.h"

/* What each reading of bytes gives: UTF-16 with surrogates refused, with them kept, and is_utf8. */
struct readings {
	bool text, name;
	std::u16string units; /* with surrogates kept */
	bool operator==(const readings &other) const
	{
		return text == other.text && name == other.name && units == other.units;
	}
};

static std::ostream &
operator<<(std::ostream &out, const readings &r)
{
	out << "text " << r.text << ", name " << r.name << ",";
	for (char16_t unit : r.units)
		out << " " << std::hex << (unsigned)unit;
	return out;
}

static readings
read_bytes(const std::string &bytes)
{
	std::u16string text_units, units;
	bool text = utf16_of(bytes.data(), bytes.size(), false, &text_units);
	EXPECT_EQ(is_utf8(bytes.data(), bytes.size()), text) << testing::PrintToString(bytes);
	bool name = utf16_of(bytes.data(), bytes.size(), true, &units);
	if (text) {
		EXPECT_EQ(text_units, units);
	}
	return { text, name, name ? units : u"" };
}

TEST(Unicode, TextGoesBothWaysByteForByte)
{
	struct {
		std::u16string units;
		std::string bytes;
	} cases[] = { { u"", "" }, { u"HOME", "HOME" }, { std::u16string(1, u'\0'), std::string(1, '\0') },
		{ u"\u007F\u0080", "\x7F\xC2\x80" }, { u"caf\u00E9", "caf\xC3\xA9" },
		{ u"\u07FF", "\xDF\xBF" }, { u"\u0800", "\xE0\xA0\x80" },
		{ u"\u03A9\u20AC\u221E", "\xCE\xA9\xE2\x82\xAC\xE2\x88\x9E" },
		{ u"\uD7FF\uE000\uFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF" },
		/* Past U+FFFF: a surrogate pair, four bytes. */
		{ u"\U00010000", "\xF0\x90\x80\x80" }, { u"a\U0001F600z", "a\xF0\x9F\x98\x80z" },
		{ u"\U0010FFFF", "\xF4\x8F\xBF\xBF" },
		/* A pair beside a character past the surrogates, each way round. */
		{ u"\U0001F600\uFF46", "\xF0\x9F\x98\x80\xEF\xBD\x86" },
		{ u"\uFF46\U0001F600", "\xEF\xBD\x86\xF0\x9F\x98\x80" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.bytes));
		EXPECT_EQ(utf8_of(c.units.data(), c.units.size()), c.bytes);
		EXPECT_EQ(read_bytes(c.bytes), (readings{ true, true, c.units }));
	}
}

/* As a Windows name may hold them: each written in three bytes, read back only as a name. */
TEST(Unicode, LoneSurrogatesAreKeptInNamesAndAreNoText)
{
	struct {
		const char *what;
		std::u16string units;
		std::string bytes;
	} cases[] = { { "a high one alone", { 0xD800 }, "\xED\xA0\x80" },
		{ "a low one alone", { 0xDFFF }, "\xED\xBF\xBF" },
		{ "a high one at the end", { u'a', 0xDBFF }, "a\xED\xAF\xBF" },
		{ "a high one before no low one", { 0xD800, u'z' }, "\xED\xA0\x80z" },
		{ "a low one before a high one", { 0xDC00, 0xD800 }, "\xED\xB0\x80\xED\xA0\x80" },
		{ "two high ones, the second paired", { 0xD800, 0xD800, 0xDC00 },
		    "\xED\xA0\x80\xF0\x90\x80\x80" },
		{ "a high one before the first unit past the low ones", { 0xD800, 0xE000 },
		    "\xED\xA0\x80\xEE\x80\x80" },
		{ "two low ones", { 0xDC00, 0xDC00 }, "\xED\xB0\x80\xED\xB0\x80" },
		{ "a low one after the last unit below the high ones", { 0xD7FF, 0xDC00 },
		    "\xED\x9F\xBF\xED\xB0\x80" },
		{ "two high ones, the second the last", { 0xD800, 0xDBFF }, "\xED\xA0\x80\xED\xAF\xBF" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(utf8_of(c.units.data(), c.units.size()), c.bytes);
		EXPECT_EQ(read_bytes(c.bytes), (readings{ false, true, c.units }));
	}
	/* A pair written half by half is that pair as a name, the one name of U+10000. */
	EXPECT_EQ(read_bytes("\xED\xA0\x80\xED\xB0\x80"), (readings{ false, true, { 0xD800, 0xDC00 } }));
}

TEST(Unicode, BytesThatAreNoUtf8AreRefusedAsTextAndAsNames)
{
	const std::string cases[] = { /* Continuation bytes without a lead, and leads that none can have. */
		"\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xF5\x80\x80\x80", "\xFE", "\xFF",
		/* Overlong forms: '\0', '/', U+07FF and U+FFFF in more bytes than they need. */
		"\xE0\x80\x80", "\xC0\xAF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",
		/* Past U+10FFFF. */
		"\xF4\x90\x80\x80",
		/* Cut short, at the end or by a byte that continues nothing. */
		"\xC3", "caf\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3(", "\xE2\x82(", "\xC3\xC3",
		"\xF0\x9F\x98\xC3\xA9",
		/* Latin-1, as a list saved in the ANSI code page holds it. */
		"caf\xE9", "\xC9T\xC9"
	};
	for (const std::string &bytes : cases)
		EXPECT_EQ(read_bytes(bytes), (readings{ false, false, u"" }))
		    << testing::PrintToString(bytes);
}

/* Text cut short by the length given, whatever follows it there. */
TEST(Unicode, LengthCutsTheTextWhereverItEnds)
{
	std::u16string units;
	EXPECT_FALSE(utf16_of("caf\xC3\xA9", 4, true, &units));
	EXPECT_FALSE(is_utf8("\xE2\x82\xAC", 2));
	EXPECT_TRUE(utf16_of("caf\xC3\xA9", 3, false, &units));
	EXPECT_EQ(units, u"caf");
	EXPECT_EQ(utf8_of(u"\U00010000", 1), "\xED\xA0\x80");
}
