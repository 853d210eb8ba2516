/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8, holding no state between calls. Both readers
 * of UTF-8 step through the text with next_code_point, which moves their pointer on and stops them
 * at the first bad sequence, so they accept the same text except where lone surrogates are
 * allowed. The way back, utf8_of, refuses nothing.
 */
#include "unicode.h"

enum { NOT_UTF8 = -1 };

static bool
is_surrogate(unsigned long c)
{
	return c >= 0xD800 && c < 0xE000;
}

/*
 * The code point whose UTF-8 begins at *s, before end, and *s moved past it;
 * NOT_UTF8 for bytes that are none (see utf16_of).
 */
static long
next_code_point(const unsigned char **s, const unsigned char *end, bool lone_surrogates)
{
	/* The smallest code point of each length: a smaller one is an overlong form. */
	static const unsigned long smallest[4] = { 0, 0x80, 0x800, 0x10000 };
	unsigned long c = *(*s)++;
	int more = c < 0x80	  ? 0 :
	    c >= 0xC2 && c < 0xE0 ? 1 :
	    c >= 0xE0 && c < 0xF0 ? 2 :
	    c >= 0xF0 && c < 0xF5 ? 3 :
				    NOT_UTF8;

	// Checked before the loop reads on, so a sequence cut short never reads past end; a negative
	// count must not reach the shift below.
	if (more == NOT_UTF8 || end - *s < more)
		return NOT_UTF8;
	// Strips the length bits from the lead: E3 81 82 starts as 3, then becomes 0xC1 and 0x3042.
	c &= 0x7Fu >> more;
	for (int i = 0; i < more; i++, (*s)++) {
		if ((**s & 0xC0) != 0x80)
			return NOT_UTF8;
		c = c << 6 | (**s & 0x3Fu);
	}
	// The lead's range alone lets through E0 80 80 (overlong) and F4 90 80 80 (0x110000).
	if (c < smallest[more] || c > 0x10FFFF || (is_surrogate(c) && !lone_surrogates))
		return NOT_UTF8;
	return (long)c;
}

bool
utf16_of(const char *text, size_t length, bool lone_surrogates, std::u16string *wide)
{
	const unsigned char *s = (const unsigned char *)text;
	const unsigned char *end = s + length;

	wide->clear();
	while (s < end) {
		long c = next_code_point(&s, end, lone_surrogates);
		if (c == NOT_UTF8)
			return false;
		// U+1F600 leaves 0xF600, giving D83D and DE00.
		if (c >= 0x10000) {
			*wide += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
			*wide += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
		} else {
			*wide += (char16_t)c;
		}
	}
	return true;
}

std::string
utf8_of(const char16_t *wide, size_t length)
{
	std::string text;

	for (size_t i = 0; i < length; i++) {
		unsigned long c = wide[i];
		// A high surrogate at the end or without a low one after it stays as it is and takes the
		// three-byte branch.
		if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && wide[i + 1] >= 0xDC00 &&
		    wide[i + 1] < 0xE000) {
			c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
			i++;
		}
		if (c < 0x80) {
			text += (char)c;
		} else if (c < 0x800) {
			text += (char)(0xC0 | c >> 6);
			text += (char)(0x80 | (c & 0x3F));
		} else if (c < 0x10000) {
			text += (char)(0xE0 | c >> 12);
			text += (char)(0x80 | (c >> 6 & 0x3F));
			text += (char)(0x80 | (c & 0x3F));
		} else {
			text += (char)(0xF0 | c >> 18);
			text += (char)(0x80 | (c >> 12 & 0x3F));
			text += (char)(0x80 | (c >> 6 & 0x3F));
			text += (char)(0x80 | (c & 0x3F));
		}
	}
	return text;
}

bool
is_utf8(const char *text, size_t length)
{
	const unsigned char *s = (const unsigned char *)text;
	const unsigned char *end = s + length;

	while (s < end)
		if (next_code_point(&s, end, false) == NOT_UTF8)
			return false;
	return true;
}
